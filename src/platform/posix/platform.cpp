// The seam over POSIX: the same results the Win32 calls give, from POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/bounded_text.h"
#include "platform/platform.h"
#include "platform/posix/codesets.h"
#include "platform/posix/files.h"
#include "platform/posix/folder_watch.h"
#include "platform/posix/places.h"
#include "platform/posix/renames.h"
#include "platform/posix/wildcards.h"

namespace dovrin::platform {

// ---- Files -------------------------------------------------------------------------------

namespace {

// The file the last OpenFile opened, and what it was then.
HFile gOpenedFile = kFileError;
FileFacts gOpenedFacts;

}  // namespace

// Only a regular file is opened (see openRegularFile): what is neither file nor folder has no
// name on Windows either.
HFile OpenFile(const char* path) {
  const Place place(path);
  if (!place.reached()) return kFileError;
  FileFacts facts;
  const int fd = openRegularFile(place.at(), place.name(), &facts);
  if (fd < 0) return kFileError;
  gOpenedFile = fd;
  gOpenedFacts = facts;
  return fd;
}

// pread: from the start whatever was read before, as the contract asks. A file too short for
// the read, and too short to be judged, is not read at all (see readFileStart).
int ReadFile(HFile file, void* buffer, std::uint32_t size, std::uint32_t* delivered) {
  if (file == gOpenedFile && gOpenedFacts.size < static_cast<off_t>(size) &&
      gOpenedFacts.size < static_cast<off_t>(kShortestRead)) {
    *delivered = 0;
    return 1;
  }
  ssize_t count;
  do {
    count = pread(file, buffer, size, 0);
  } while (count < 0 && errno == EINTR);
  *delivered = count > 0 ? static_cast<std::uint32_t>(count) : 0;
  return count >= 0 ? 1 : 0;
}

void _lclose(HFile file) {
  if (file == gOpenedFile) gOpenedFile = kFileError;
  close(file);
}

int readHeader(const char* path, unsigned char* header, std::uint32_t size,
               std::uint32_t* delivered) {
  *delivered = 0;
  const Place place(path);
  if (!place.reached()) return -1;
  return readFileStart(place.at(), place.name(), header, size, delivered);
}

int MoveFileA(const char* existingName, const char* newName) {
  const RenameResult result = renameWithoutReplacing(existingName, newName);
  errno = result.error;
  return result.error == 0 ? 1 : 0;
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
    if (getcwd(gCurrentDirectory, sizeof gCurrentDirectory) == nullptr) {
      if (errno == ERANGE) errno = ENAMETOOLONG;  // deeper than a path is held
      return nullptr;
    }
    gCurrentDirectoryLength = std::strlen(gCurrentDirectory);
  }
  return gCurrentDirectory;
}

}  // namespace

// The command line's names arrive as full paths, and a walk of the folders above costs each of
// a token's calls as much again.
const char* nearPath(const char* path) {
  if (path[0] != '/' || currentDirectory() == nullptr ||
      std::strncmp(path, gCurrentDirectory, gCurrentDirectoryLength) != 0) {
    return path;
  }
  const char* below = path + gCurrentDirectoryLength;
  if (gCurrentDirectoryLength > 1 && *below++ != '/') return path;  // "/a/bc" is not below "/a/b"
  return *below != '\0' ? below : path;
}

bool knowCurrentDirectory() {
  return currentDirectory() != nullptr;
}

Place::Place(const char* path) {
  const char* near = nearPath(path);
  if (std::strlen(near) < PATH_MAX) {
    name_ = near;
    return;
  }
  // The folder, a part at a time: as many whole components as a call takes.
  const char* last = std::strrchr(near, '/');
  if (last == nullptr) {  // a name too long to be one: the call says so
    name_ = near;
    return;
  }
  const char* at = near;
  if (*at == '/') {
    opened_ = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (opened_ < 0) return;
    at_ = opened_;
    while (*at == '/') ++at;
  }
  char part[PATH_MAX];
  while (at < last) {
    const char* end = last;
    if (end - at >= PATH_MAX) {
      end = at + PATH_MAX - 1;
      while (end > at && *end != '/') --end;
      if (end == at) {  // no component is that long
        errno = ENAMETOOLONG;
        return;
      }
    }
    std::memcpy(part, at, static_cast<std::size_t>(end - at));
    part[end - at] = '\0';
    const int folder = openat(at_, part, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    if (opened_ >= 0) close(opened_);
    at_ = opened_ = folder;
    at = end;
    while (*at == '/') ++at;
  }
  name_ = last + 1;
}

Place::~Place() {
  if (opened_ >= 0) close(opened_);
}

namespace {

// Before a "..": where the path formed so far (`length` bytes of `buffer`) names a link, it
// becomes the path of the link's target, so that ".." leads to the target's parent, as the
// kernel takes it. A path that names nothing is left as it is written, as on Windows. False
// where the link leads nowhere (the kernel's lookup would fail) or the target's path does not
// fit.
bool throughLink(char* buffer, std::size_t* length, std::size_t size) {
  if (*length <= 1) return true;
  buffer[*length] = '\0';
  const Place place(buffer);
  struct stat status;
  if (!place.reached() || fstatat(place.at(), place.name(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISLNK(status.st_mode)) {
    return true;
  }
  char target[PATH_MAX];
  if (realpath(buffer, target) == nullptr) return false;
  const std::size_t targetLength = std::strlen(target);
  if (targetLength >= size) return false;
  std::memcpy(buffer, target, targetLength + 1);
  *length = targetLength;
  return true;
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
      if (!throughLink(buffer, &length, size)) return 0;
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

namespace {

FolderRefused gFolderRefused = nullptr;
char gEnteredFolder[kMaxPath] = ".";  // the folder SetCurrentDirectoryA entered last, as given

void refuseFolder(const char* folder, int reason) {
  if (gFolderRefused != nullptr) gFolderRefused(folder, reason);
  errno = reason;
}

}  // namespace

void watchFolders(FolderRefused refused) {
  gFolderRefused = refused;
}

int SetCurrentDirectoryA(const char* path) {
  if (chdir(path) != 0) {
    refuseFolder(path, errno);
    return 0;
  }
  gCurrentDirectoryLength = 0;  // asked again when next needed
  if (!BoundedText(gEnteredFolder).append(path).fits()) BoundedText(gEnteredFolder).append('.');
  return 1;
}

// ---- Directory searches --------------------------------------------------------------------

namespace {

bool hasWildcards(const char* component) {
  return std::strpbrk(component, "*?") != nullptr;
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
  DIR* directory;        // null for a search without wildcards, which has one entry at most
  std::uint32_t listed;  // entries read from the listing so far
  std::uint32_t files;   // regular files delivered so far
  bool ofCurrentFolder;  // a bare pattern's listing: its failure is the entered folder's
  char component[kMaxFileName];
};

namespace {

FindState gSearches[4];

FindState* takeSearch() {
  for (FindState& search : gSearches) {
    if (!search.inUse) {
      search.inUse = true;
      search.directory = nullptr;
      search.listed = search.files = 0;
      search.ofCurrentFolder = false;
      return &search;
    }
  }
  return nullptr;
}

bool isSpecial(mode_t mode) {
  return !S_ISREG(mode) && !S_ISDIR(mode);
}

void deliver(const char* name, bool isDirectory, FindData* entry) {
  entry->dwFileAttributes = attributesOf(name, isDirectory);
  std::memcpy(entry->cFileName, name, std::strlen(name) + 1);
}

// What a search makes of a listed entry of the open folder `folder`. FIFOs, sockets and
// devices, and links to them, are never delivered: a Windows folder cannot hold them, and no
// scan may open them. A link to a folder is a folder, as on Windows; one whose target cannot
// be reached is delivered as a file, which then cannot be opened.
enum class Listed : unsigned char { Never, File, UnreachableLink, Folder };

Listed listedAs(int folder, const dirent& entry) {
  const unsigned char type = entry.d_type;
  if (type == DT_REG) return Listed::File;
  if (type == DT_DIR) return Listed::Folder;
  if (type != DT_LNK && type != DT_UNKNOWN) return Listed::Never;
  // A link, or a file system that leaves the type to a stat: one look at the target.
  struct stat status;
  if (fstatat(folder, entry.d_name, &status, 0) != 0) {
    return type == DT_UNKNOWN ? Listed::Never : Listed::UnreachableLink;
  }
  if (S_ISDIR(status.st_mode)) return Listed::Folder;
  return isSpecial(status.st_mode) ? Listed::Never : Listed::File;
}

bool nextMatch(FindState* search, FindData* entry) {
  for (;;) {
    errno = 0;  // the listing's end leaves it so; a failure sets it
    const dirent* found = readdir(search->directory);
    if (found == nullptr) break;
    ++search->listed;
    if (!matchesWildcards(search->component, found->d_name)) continue;
    const Listed kind = listedAs(dirfd(search->directory), *found);
    if (kind == Listed::Never) continue;
    deliver(found->d_name, kind == Listed::Folder, entry);
    if (kind == Listed::File) ++search->files;
    return true;
  }
  if (errno != 0 && search->ofCurrentFolder) refuseFolder(gEnteredFolder, errno);
  return false;
}

}  // namespace

std::uint32_t GetFileAttributesA(const char* path) {
  const Place place(path);
  struct stat status;
  if (!place.reached() || fstatat(place.at(), place.name(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return kInvalidFileAttributes;
  }
  const char* name = std::strrchr(path, '/');
  return attributesOf(name != nullptr ? name + 1 : path, S_ISDIR(status.st_mode));
}

// The pattern's folder is the one its lexically formed full path names, as on Windows: the
// same folder a rename of the match then acts in, also where the pattern goes through a link
// and "..".
FindHandle FindFirstFileA(const char* pattern, FindData* entry) {
  char full[kFullPathSize];
  char* component = nullptr;
  // A bare name is in the current directory, whose full path need not be formed: it may be
  // deeper than a path can be long.
  const bool bare = std::strchr(pattern, '/') == nullptr && std::strcmp(pattern, ".") != 0 &&
                    std::strcmp(pattern, "..") != 0;
  if (bare) {
    if (!BoundedText(full).append(pattern).fits()) return nullptr;
    component = full;
  } else {
    const std::uint32_t length = GetFullPathNameA(pattern, sizeof full, full, &component);
    if (length == 0 || length >= sizeof full || component == nullptr) return nullptr;
  }
  const std::size_t componentLength = std::strlen(component);
  if (componentLength == 0) return nullptr;
  if (componentLength >= sizeof FindState::component) return nullptr;

  if (!hasWildcards(component)) {
    // Names are case-sensitive and have no aliases: the entry is there under that name or not.
    const Place place(full);
    struct stat status;
    if (!place.reached() || fstatat(place.at(), place.name(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return nullptr;
    }
    if (S_ISLNK(status.st_mode) && fstatat(place.at(), place.name(), &status, 0) != 0) {
      status.st_mode = S_IFREG;
    }
    if (isSpecial(status.st_mode)) return nullptr;
    FindState* search = takeSearch();
    if (search == nullptr) return nullptr;
    deliver(component, S_ISDIR(status.st_mode), entry);
    return search;
  }

  FindState* search = takeSearch();
  if (search == nullptr) return nullptr;
  std::memcpy(search->component, component, componentLength + 1);
  // The folder: the full path up to its last separator, which stays for the root.
  if (!bare) component[component - full > 1 ? -1 : 0] = '\0';
  if (bare) {
    search->ofCurrentFolder = true;
    search->directory = opendir(".");
    if (search->directory == nullptr) refuseFolder(gEnteredFolder, errno);
  } else {
    const Place place(full);
    const int folder =
        place.reached() ? openat(place.at(), place.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    search->directory = folder >= 0 ? fdopendir(folder) : nullptr;
    if (folder >= 0 && search->directory == nullptr) close(folder);
  }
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
