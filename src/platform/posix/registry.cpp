// The per-user registry as a folder tree: HKEY_CURRENT_USER\Software\A\B is the folder
// ${XDG_CONFIG_HOME:-$HOME/.config}/A/B, and a string value is a file in it holding the text.
// A value file may be a symbolic link (dotfile managers keep settings so): it is read through
// the link, and a write replaces the file at the link's end, keeping the link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/registry.h"

#include "platform/platform.h"
#include "platform/posix/files.h"

namespace dovrin::platform {

bool configHome(BoundedText& path) {
  const char* configured = std::getenv("XDG_CONFIG_HOME");
  if (configured != nullptr && configured[0] == '/') {  // a relative one is to be ignored
    path.append(configured);
    return true;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return false;
  path.append(home).append("/.config");
  return true;
}

namespace {

constexpr long kErrorAccessDenied = 5;
constexpr long kErrorInvalidParameter = 87;
constexpr char kSoftware[] = "Software\\";
constexpr int kMaxLinks = 40;  // as many as the kernel follows in one path

struct KeySlot {
  bool inUse;
  char folder[kFullPathSize];
};

KeySlot gKeys[4];  // open keys; the store never holds more than one

KeySlot* slotOf(HKey key) {
  for (KeySlot& slot : gKeys) {
    if (slot.inUse && key == reinterpret_cast<HKey>(&slot)) return &slot;
  }
  return nullptr;
}

long errorOf(int error) {
  return error == ENOENT || error == ENOTDIR ? kErrorFileNotFound : kErrorAccessDenied;
}

// A key or value name that stays inside its folder.
bool isPlainName(const char* name, std::size_t length) {
  if (length == 0 || (length == 1 && name[0] == '.') ||
      (length == 2 && name[0] == '.' && name[1] == '.')) {
    return false;
  }
  return std::memchr(name, '/', length) == nullptr;
}

// The folder of `subKey` under the current user (kFullPathSize bytes), or false when it has
// none.
bool keyFolder(HKey key, const char* subKey, char* folder) {
  if (key != kCurrentUser || std::strncmp(subKey, kSoftware, sizeof kSoftware - 1) != 0) {
    return false;
  }
  BoundedText path(folder, kFullPathSize);
  if (!configHome(path)) return false;
  for (const char* at = subKey + sizeof kSoftware - 1; *at != '\0';) {
    const char* end = std::strchr(at, '\\');
    if (end == nullptr) end = at + std::strlen(at);
    const auto count = static_cast<std::size_t>(end - at);
    if (!isPlainName(at, count)) return false;
    path.append('/').append(at, count);
    at = *end != '\0' ? end + 1 : end;
  }
  return path.fits();
}

// The file of value `name` (kFullPathSize bytes).
bool valuePath(const KeySlot& slot, const char* name, char* path) {
  return isPlainName(name, std::strlen(name)) &&
         BoundedText(path, kFullPathSize).append(slot.folder).append('/').append(name).fits();
}

long openSlot(const char* folder, HKey* result) {
  for (KeySlot& slot : gKeys) {
    if (!slot.inUse) {
      slot.inUse = true;
      BoundedText(slot.folder).append(folder);
      *result = reinterpret_cast<HKey>(&slot);
      return kErrorSuccess;
    }
  }
  return kErrorAccessDenied;
}

// The file a write of the value at `path` (kFullPathSize bytes) replaces or makes: the path
// itself, or where its chain of links ends, each relative target taken from its link's folder.
// A missing end is made there, as a dotfile manager that keeps the link expects. False for a
// loop, a chain longer than the kernel follows, or an end that is not a regular file (a folder,
// FIFO or device is the user's, and never replaced by a file).
bool writtenFile(char* path) {
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat status;
    if (lstat(path, &status) != 0) return errno == ENOENT;
    if (S_ISREG(status.st_mode)) return true;
    if (!S_ISLNK(status.st_mode)) return false;
    char target[kFullPathSize];
    const ssize_t length = readlink(path, target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return false;
    target[length] = '\0';
    if (target[0] == '/') {
      if (!BoundedText(path, kFullPathSize).append(target).fits()) return false;
    } else {
      char* name = std::strrchr(path, '/') + 1;  // the paths here are all absolute
      *name = '\0';
      if (!BoundedText(name, kFullPathSize - static_cast<std::size_t>(name - path))
               .append(target)
               .fits()) {
        return false;
      }
    }
  }
  return false;
}

}  // namespace

long RegOpenKeyExA(HKey key, const char* subKey, std::uint32_t, HKey* result) {
  *result = 0;
  char folder[kFullPathSize];
  if (!keyFolder(key, subKey, folder)) return kErrorFileNotFound;
  struct stat status;
  if (stat(folder, &status) != 0) return errorOf(errno);
  if (!S_ISDIR(status.st_mode)) return kErrorFileNotFound;
  return openSlot(folder, result);
}

long RegCreateKeyA(HKey key, const char* subKey, HKey* result) {
  *result = 0;
  char folder[kFullPathSize];
  if (!keyFolder(key, subKey, folder)) return kErrorInvalidParameter;
  // Every missing folder on the way, like the keys above a new key.
  for (char* at = folder + 1;; ++at) {
    if (*at != '/' && *at != '\0') continue;
    const char kept = *at;
    *at = '\0';
    if (mkdir(folder, 0700) != 0 && errno != EEXIST) return errorOf(errno);
    *at = kept;
    if (kept == '\0') break;
  }
  if (!isFolder(folder)) return kErrorAccessDenied;
  return openSlot(folder, result);
}

long RegQueryValueExA(HKey key, const char* name, std::uint32_t* type, unsigned char* data,
                      std::uint32_t* size) {
  const KeySlot* slot = slotOf(key);
  char path[kFullPathSize];
  if (slot == nullptr || !valuePath(*slot, name, path)) return kErrorFileNotFound;
  // Through links; what is not a regular file at their end is never opened.
  const int fd = openRegularFile(AT_FDCWD, path);
  if (fd < 0) {
    struct stat status;
    return stat(path, &status) != 0 ? errorOf(errno) : kErrorAccessDenied;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    close(fd);
    return kErrorAccessDenied;
  }
  // Read one byte more than the text may have: if it arrives, the value does not fit.
  std::size_t count = 0;
  while (count < *size) {
    const ssize_t got = read(fd, data + count, *size - count);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return kErrorAccessDenied;
    }
    if (got == 0) break;
    count += static_cast<std::size_t>(got);
  }
  close(fd);
  if (type != nullptr) *type = kRegSz;
  if (count >= *size) {
    *size = static_cast<std::uint32_t>(status.st_size + 1);
    return kErrorMoreData;
  }
  data[count] = '\0';
  *size = static_cast<std::uint32_t>(count + 1);
  return kErrorSuccess;
}

long RegSetValueExA(HKey key, const char* name, std::uint32_t type, const unsigned char* data,
                    std::uint32_t size) {
  const KeySlot* slot = slotOf(key);
  char path[kFullPathSize];
  if (slot == nullptr || type != kRegSz || !valuePath(*slot, name, path)) {
    return kErrorInvalidParameter;
  }
  if (!writtenFile(path)) return kErrorAccessDenied;
  // A hidden name beside the file, in the same folder and so on the same file system, completed
  // by mkostemp; `folder` is that folder's path.
  char folder[kFullPathSize];
  char temporary[kFullPathSize];
  BoundedText(folder).append(path, static_cast<std::size_t>(std::strrchr(path, '/') - path));
  if (!BoundedText(temporary).append(folder).append("/.").append(name).append(".XXXXXX").fits()) {
    return kErrorInvalidParameter;
  }

  // The text, written whole to a file of its own, flushed, then renamed over the old value.
  const void* end = std::memchr(data, '\0', size);
  const std::size_t textLength =
      end != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - data)
                     : size;
  const int fd = mkostemp(temporary, O_CLOEXEC);
  if (fd < 0) return errorOf(errno);
  const bool written = writeAll(fd, data, textLength) == 0 && fsync(fd) == 0;
  if (close(fd) != 0 || !written || rename(temporary, path) != 0) {
    unlink(temporary);
    return kErrorAccessDenied;
  }
  const int folderFd = open(folder[0] != '\0' ? folder : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    fsync(folderFd);  // the rename itself survives a crash
    close(folderFd);
  }
  return kErrorSuccess;
}

long RegCloseKey(HKey key) {
  KeySlot* slot = slotOf(key);
  if (slot == nullptr) return kErrorInvalidParameter;
  slot->inUse = false;
  return kErrorSuccess;
}

}  // namespace dovrin::platform
