#include "platform/posix/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace dovrin::platform {
namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// /proc/self/fd, opened once by the first thread that needs it; -2 before, -1 when missing.
std::atomic<int> gProcFds{-2};

int procFds() {
  int fds = gProcFds.load(std::memory_order_acquire);
  if (fds != -2) return fds;
  int opened = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) opened = -1;
  if (!gProcFds.compare_exchange_strong(fds, opened, std::memory_order_acq_rel) && opened >= 0) {
    close(opened);  // another thread was first
    return fds;
  }
  return opened;
}

// The name of descriptor `fd` in /proc/self/fd.
void nameOf(int fd, char* name) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + fd % 10);
    fd /= 10;
  } while (fd > 0);
  while (count > 0) *name++ = digits[--count];
  *name = '\0';
}

// Without /proc: the look at the name, then an open that follows no link the look did not see.
int openAfterLooking(int at, const char* path, off_t* size) {
  struct stat status;
  if (fstatat(at, path, &status, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  const bool link = S_ISLNK(status.st_mode);
  if (link && fstatat(at, path, &status, 0) != 0) return -1;
  if (!S_ISREG(status.st_mode)) return -1;
  const int file = openat(at, path, kReadFlags | (link ? 0 : O_NOFOLLOW));
  if (file >= 0 && (fstat(file, &status) != 0 || !S_ISREG(status.st_mode))) {
    close(file);
    return -1;
  }
  if (file >= 0 && size != nullptr) *size = status.st_size;
  return file;
}

}  // namespace

int openRegularFile(int at, const char* path, off_t* size) {
  const int fds = procFds();
  if (fds < 0) return openAfterLooking(at, path, size);
  const int handle = openat(at, path, O_PATH | O_CLOEXEC);
  if (handle < 0) return -1;
  struct stat status;
  int file = -1;
  if (fstat(handle, &status) == 0 && S_ISREG(status.st_mode)) {
    char name[12];
    nameOf(handle, name);
    file = openat(fds, name, kReadFlags);
    if (size != nullptr) *size = status.st_size;
  }
  close(handle);
  return file;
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
