// The seam over POSIX: the same results the Win32 calls give, from POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/codesets.h"

namespace dovrin::platform {

// ---- Files -------------------------------------------------------------------------------

// Non-blocking, so a FIFO without a writer or a device waiting for a line opens at once.
HFile OpenFile(const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  return fd < 0 ? kFileError : fd;
}

// pread rather than read: on what cannot seek, a FIFO or a terminal, it fails before taking a
// byte that belongs to someone else, and it spares every file of a scan a check of its type
// (a folder listing never delivers FIFOs, sockets or devices).
int ReadFile(HFile file, void* buffer, std::uint32_t size, std::uint32_t* delivered) {
  ssize_t count;
  do {
    count = pread(file, buffer, size, 0);
  } while (count < 0 && errno == EINTR);
  *delivered = count > 0 ? static_cast<std::uint32_t>(count) : 0;
  return count >= 0 ? 1 : 0;
}

void _lclose(HFile file) {
  close(file);
}

int MoveFileA(const char* existingName, const char* newName) {
  if (renameat2(AT_FDCWD, existingName, AT_FDCWD, newName, RENAME_NOREPLACE) == 0) return 1;
  if (errno != EINVAL && errno != ENOSYS) return 0;
  // A file system without RENAME_NOREPLACE: a new link fails on an existing name just the same.
  if (linkat(AT_FDCWD, existingName, AT_FDCWD, newName, 0) != 0) return 0;
  if (unlink(existingName) != 0) {
    unlink(newName);  // the link was ours; leave the file with its one old name
    return 0;
  }
  return 1;
}

// ---- Paths -------------------------------------------------------------------------------

namespace {

// The current directory as the process last set it. Like Windows, which keeps it in the
// process and changes it only in SetCurrentDirectory, the layer asks the system once and
// again only after SetCurrentDirectoryA: the program changes it nowhere else, and a getcwd
// for every file named on a command line costs more than the rest of the path's forming.
char gCurrentDirectory[kFullPathSize];
std::size_t gCurrentDirectoryLength = 0;  // 0: not known

const char* currentDirectory() {
  if (gCurrentDirectoryLength == 0) {
    if (getcwd(gCurrentDirectory, sizeof gCurrentDirectory) == nullptr) return nullptr;
    gCurrentDirectoryLength = std::strlen(gCurrentDirectory);
  }
  return gCurrentDirectory;
}

}  // namespace

std::uint32_t GetFullPathNameA(const char* name, std::uint32_t size, char* buffer,
                               char** filePart) {
  *filePart = nullptr;
  if (name[0] == '\0' || size < 2) return 0;
  std::size_t length;
  if (name[0] == '/') {
    buffer[0] = '/';
    length = 1;
  } else {
    const char* current = currentDirectory();
    if (current == nullptr) return 0;
    length = gCurrentDirectoryLength;
    if (length >= size) return size;
    std::memcpy(buffer, current, length + 1);
  }

  // Component by component. A path that outgrows the buffer on the way does not fit, even
  // where a later ".." would have shortened it again.
  for (const char* at = name; *at != '\0';) {
    while (*at == '/') ++at;
    const char* end = at;
    while (*end != '\0' && *end != '/') ++end;
    const auto count = static_cast<std::size_t>(end - at);
    if (count == 0 || (count == 1 && at[0] == '.')) {
      // nothing to add
    } else if (count == 2 && at[0] == '.' && at[1] == '.') {
      while (length > 1 && buffer[length - 1] != '/') --length;
      if (length > 1) --length;  // the separator, unless it is the root
    } else {
      const std::size_t separator = buffer[length - 1] == '/' ? 0 : 1;
      if (length + separator + count >= size) return size;
      if (separator != 0) buffer[length++] = '/';
      std::memcpy(buffer + length, at, count);
      length += count;
    }
    at = end;
  }

  const bool trailingSeparator = name[std::strlen(name) - 1] == '/';
  if (trailingSeparator && buffer[length - 1] != '/') {
    if (length + 1 >= size) return size;
    buffer[length++] = '/';
  }
  buffer[length] = '\0';
  if (buffer[length - 1] != '/') {
    char* nameStart = buffer + length;
    while (nameStart[-1] != '/') --nameStart;
    *filePart = nameStart;
  }
  return static_cast<std::uint32_t>(length);
}

int SetCurrentDirectoryA(const char* path) {
  if (chdir(path) != 0) return 0;
  gCurrentDirectoryLength = 0;  // asked again when next needed
  return 1;
}

// ---- Directory searches --------------------------------------------------------------------

namespace {

bool hasWildcards(const char* component) {
  return std::strpbrk(component, "*?") != nullptr;
}

// '*' matches any run of bytes, '?' exactly one; everything else matches itself, case and all.
bool matchesGlob(const char* pattern, const char* patternEnd, const char* name) {
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name != '\0') {
    if (pattern != patternEnd && (*pattern == '?' || *pattern == *name)) {
      ++pattern;
      ++name;
    } else if (pattern != patternEnd && *pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (starPattern != nullptr) {
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (pattern != patternEnd && *pattern == '*') ++pattern;
  return pattern == patternEnd;
}

// As on Windows, a trailing ".*" also matches names without a dot, so "*.*" matches every name.
bool matchesWildcards(const char* pattern, const char* name) {
  if (std::strcmp(pattern, "*.*") == 0 || std::strcmp(pattern, "*") == 0) return true;
  const char* end = pattern + std::strlen(pattern);
  if (matchesGlob(pattern, end, name)) return true;
  return end - pattern >= 2 && end[-2] == '.' && end[-1] == '*' &&
         matchesGlob(pattern, end - 2, name);
}

std::uint32_t attributesOf(const char* name, bool isDirectory) {
  std::uint32_t attributes = isDirectory ? kAttributeDirectory : 0;
  if (name[0] == '.') attributes |= kAttributeHidden;  // as Wine and file managers see it
  return attributes;
}

}  // namespace

// One slot per open search; the program never holds more than one at a time.
struct FindState {
  bool inUse;
  DIR* directory;  // null for a search without wildcards, which has one entry at most
  char component[kFullPathSize];
};

namespace {

FindState gSearches[4];

FindState* takeSearch() {
  for (FindState& search : gSearches) {
    if (!search.inUse) {
      search.inUse = true;
      search.directory = nullptr;
      return &search;
    }
  }
  return nullptr;
}

// FIFOs, sockets and devices: entries a Windows folder cannot hold, and that no scan may open.
constexpr bool isSpecial(unsigned char type) {
  return type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
}

bool isSpecial(mode_t mode) {
  return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

bool nextMatch(FindState* search, FindData* entry) {
  while (const dirent* found = readdir(search->directory)) {
    if (isSpecial(found->d_type) || !matchesWildcards(search->component, found->d_name)) {
      continue;
    }
    bool isDirectory = found->d_type == DT_DIR;
    if (found->d_type == DT_UNKNOWN) {  // some file systems leave the type to a stat
      struct stat status;
      if (fstatat(dirfd(search->directory), found->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
          isSpecial(status.st_mode)) {
        continue;
      }
      isDirectory = S_ISDIR(status.st_mode);
    }
    entry->dwFileAttributes = attributesOf(found->d_name, isDirectory);
    std::memcpy(entry->cFileName, found->d_name, std::strlen(found->d_name) + 1);
    return true;
  }
  return false;
}

}  // namespace

FindHandle FindFirstFileA(const char* pattern, FindData* entry) {
  const char* separator = std::strrchr(pattern, '/');
  const char* component = separator != nullptr ? separator + 1 : pattern;
  const std::size_t componentLength = std::strlen(component);
  if (componentLength == 0 || componentLength >= sizeof FindState::component) return nullptr;

  if (!hasWildcards(component)) {
    // Names are case-sensitive and have no aliases: the entry is there under that name or not.
    struct stat status;
    if (componentLength >= sizeof entry->cFileName ||
        fstatat(AT_FDCWD, pattern, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        isSpecial(status.st_mode)) {
      return nullptr;
    }
    FindState* search = takeSearch();
    if (search == nullptr) return nullptr;
    entry->dwFileAttributes = attributesOf(component, S_ISDIR(status.st_mode));
    std::memcpy(entry->cFileName, component, componentLength + 1);
    return search;
  }

  char folder[kFullPathSize];
  if (separator == nullptr) {
    std::memcpy(folder, ".", 2);
  } else {
    const std::size_t folderLength = separator == pattern ? 1 : separator - pattern;
    if (folderLength >= sizeof folder) return nullptr;
    std::memcpy(folder, pattern, folderLength);
    folder[folderLength] = '\0';
  }

  FindState* search = takeSearch();
  if (search == nullptr) return nullptr;
  search->directory = opendir(folder);
  std::memcpy(search->component, component, componentLength + 1);
  if (search->directory == nullptr || !nextMatch(search, entry)) {
    FindClose(search);
    return nullptr;
  }
  return search;
}

int FindNextFileA(FindHandle search, FindData* entry) {
  return search->directory != nullptr && nextMatch(search, entry) ? 1 : 0;
}

void FindClose(FindHandle search) {
  if (search->directory != nullptr) closedir(search->directory);
  search->directory = nullptr;
  search->inUse = false;
}

// ---- Start-up ----------------------------------------------------------------------------

namespace {
constinit NameRules gNameRules = makeNameRules('/', nullptr);
}  // namespace

void fixNameRules() {
  gNameRules = makeNameRules('/', leadRangesOf(nl_langinfo(CODESET)));
}

const NameRules& nameRules() {
  return gNameRules;
}

}  // namespace dovrin::platform
