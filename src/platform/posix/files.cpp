#include "platform/posix/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dovrin::platform {
namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

// A name that was no link when it was looked at is opened without following one: what the
// look left to chance is closed where that costs nothing.
int openRegularFile(int at, const char* path, Listed listed) {
  bool follow = listed == Listed::Link;
  if (listed != Listed::File) {
    struct stat status;
    if (!follow) {
      if (fstatat(at, path, &status, AT_SYMLINK_NOFOLLOW) != 0) return -1;
      follow = S_ISLNK(status.st_mode);
    }
    if (follow && fstatat(at, path, &status, 0) != 0) return -1;
    if (!S_ISREG(status.st_mode)) return -1;
  }
  return openat(at, path, kReadFlags | (follow ? 0 : O_NOFOLLOW));
}

int writeAll(int descriptor, const void* data, std::size_t count) {
  const auto* at = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t written = write(descriptor, at, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : EIO;
    at += written;
    count -= static_cast<std::size_t>(written);
  }
  return 0;
}

bool isFolder(const char* path) {
  struct stat status;
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace dovrin::platform
