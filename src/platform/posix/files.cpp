#include "platform/posix/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/platform.h"

namespace dovrin::platform {
namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// openat2's "only a regular file" (OPENAT2_REGULAR), from Linux 7.2's uapi <linux/openat2.h>:
// a bit above the 32 that open's int flags can carry. Older kernels refuse it with EINVAL.
constexpr std::uint64_t kOnlyRegular = std::uint64_t{1} << 32;

int systemOpenat2(int at, const char* path, std::uint64_t flags) {
  open_how how{};
  how.flags = flags;
  return static_cast<int>(syscall(SYS_openat2, at, path, &how, sizeof how));
}

int systemOpenProcFds() {
  return open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

constexpr RegularOpenCalls kSystemCalls = {systemOpenat2, systemOpenProcFds};
std::atomic<const RegularOpenCalls*> gCalls{&kSystemCalls};

int callOpenat2(int at, const char* path, std::uint64_t flags) {
  const auto call = gCalls.load()->openat2;
  return (call != nullptr ? call : systemOpenat2)(at, path, flags);
}

int callOpenProcFds() {
  const auto call = gCalls.load()->openProcFds;
  return (call != nullptr ? call : systemOpenProcFds)();
}

// Whether openat2 takes OPENAT2_REGULAR: not asked yet, or the answer.
enum : int { kAsk, kOneCall, kNoOneCall };
std::atomic<int> gOneCall{kAsk};

// /proc/self/fd, opened once: kUnopened before (and after an open that failed for want of a
// resource, to be tried again), kMissing where the system has none.
constexpr int kUnopened = -2;
constexpr int kMissing = -1;
std::atomic<int> gProcFds{kUnopened};

thread_local RegularOpen tLastOpen = RegularOpen::None;

// The failures of an open of /proc/self/fd that say it is not there (no /proc mounted, or
// one that hides it): the rest (EMFILE, ENFILE, ENOMEM, ...) pass.
bool saysMissing(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM;
}

// /proc/self/fd, kMissing, or kUnopened with errno when its open failed for now.
int procFds() {
  int fds = gProcFds.load(std::memory_order_acquire);
  if (fds != kUnopened) return fds;
  int opened = callOpenProcFds();
  if (opened < 0) {
    if (!saysMissing(errno)) return kUnopened;
    opened = kMissing;
  }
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

void noteFacts(const struct stat& status, FileFacts* facts) {
  if (facts == nullptr) return;
  facts->size = status.st_size;
  facts->known = true;
  facts->device = status.st_dev;
  facts->inode = status.st_ino;
}

// `file`, where what it opened is a regular file, with its facts noted; else it is closed, and
// -1 with kNotRegularFile.
int keptIfRegular(int file, FileFacts* facts) {
  struct stat status;
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(file);
    errno = kNotRegularFile;
    return -1;
  }
  noteFacts(status, facts);
  return file;
}

// Without /proc: the look at the name, then an open that follows no link the look did not see.
int openAfterLooking(int at, const char* path, FileFacts* facts) {
  tLastOpen = RegularOpen::AfterLooking;
  struct stat status;
  if (fstatat(at, path, &status, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  const bool link = S_ISLNK(status.st_mode);
  if (link && fstatat(at, path, &status, 0) != 0) return -1;
  noteFacts(status, facts);
  if (!S_ISREG(status.st_mode)) {
    errno = kNotRegularFile;
    return -1;
  }
  const int file = openat(at, path, kReadFlags | (link ? 0 : O_NOFOLLOW));
  return file < 0 ? -1 : keptIfRegular(file, facts);
}

// The look at a handle that opens nothing, then the open of that very file.
int openThroughProc(int fds, int at, const char* path, FileFacts* facts) {
  tLastOpen = RegularOpen::ThroughProc;
  const int handle = openat(at, path, O_PATH | O_CLOEXEC);
  if (handle < 0) return -1;
  struct stat status;
  int file = -1;
  if (fstat(handle, &status) != 0) {
    // errno tells why
  } else if (!S_ISREG(status.st_mode)) {
    noteFacts(status, facts);
    errno = kNotRegularFile;
  } else {
    noteFacts(status, facts);
    char name[12];
    nameOf(handle, name);
    file = openat(fds, name, kReadFlags);
  }
  const int reason = errno;
  close(handle);
  errno = reason;
  return file;
}

}  // namespace

int openRegularFile(int at, const char* path, FileFacts* facts) {
  if (facts != nullptr) *facts = FileFacts{};
  if (gOneCall.load(std::memory_order_relaxed) != kNoOneCall) {
    tLastOpen = RegularOpen::OneCall;
    const int file = callOpenat2(at, path, kReadFlags | kOnlyRegular);
    if (file >= 0) {
      gOneCall.store(kOneCall, std::memory_order_relaxed);
      return keptIfRegular(file, facts);
    }
    // EINVAL: a flag this kernel does not know; ENOSYS: no openat2 at all.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    gOneCall.store(kNoOneCall, std::memory_order_relaxed);
  }
  const int fds = procFds();
  if (fds == kUnopened) return -1;  // errno: why /proc/self/fd could not be opened now
  if (fds == kMissing) return openAfterLooking(at, path, facts);
  return openThroughProc(fds, at, path, facts);
}

void prepareRegularOpen() {
  procFds();
}

int readFileStart(int at, const char* path, unsigned char* buffer, std::uint32_t size,
                  std::uint32_t* delivered, FileFacts* facts) {
  *delivered = 0;
  FileFacts found;
  const int file = openRegularFile(at, path, &found);
  if (facts != nullptr) *facts = found;
  if (file < 0) return -1;
  // A file too short for any judgement is not read at all: what it holds would not be judged,
  // and a pseudo file (which reports no size) can change when read, /proc/kmsg for one.
  ssize_t count = 0;
  if (found.size >= static_cast<off_t>(size) || found.size >= static_cast<off_t>(kShortestRead)) {
    do {
      count = pread(file, buffer, size, 0);
    } while (count < 0 && errno == EINTR);
  }
  const int reason = errno;
  close(file);
  if (count < 0) {
    errno = reason;
    return 0;
  }
  *delivered = static_cast<std::uint32_t>(count);
  return 1;
}

int freeDescriptors() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  const long ceiling = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1u << 30)
                           ? long{1} << 30
                           : static_cast<long>(limit.rlim_cur);
  long open = 0;
  const int listing = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing >= 0) {
    alignas(dirent64) char entries[4096];
    for (ssize_t got; (got = getdents64(listing, entries, sizeof entries)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
        if (entry->d_name[0] != '.') ++open;
        at += entry->d_reclen;
      }
    }
    close(listing);
    --open;  // the listing itself
  } else if (errno == EMFILE || errno == ENFILE) {
    return 0;
  } else {
    // No /proc (or no descriptor left to list it with): ask each descriptor in turn, as far as
    // that stays cheap.
    const long asked = ceiling < 65536 ? ceiling : 65536;
    for (int fd = 0; fd < asked; ++fd) {
      if (fcntl(fd, F_GETFD) != -1) ++open;
    }
  }
  const long free = ceiling - open;
  return free < 0 ? 0 : free > (1 << 30) ? 1 << 30 : static_cast<int>(free);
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

void setRegularOpenCalls(const RegularOpenCalls* calls) {
  gCalls.store(calls != nullptr ? calls : &kSystemCalls);
  gOneCall.store(kAsk);
  const int fds = gProcFds.exchange(kUnopened);
  if (fds >= 0) close(fds);
}

RegularOpen lastRegularOpen() {
  return tLastOpen;
}

}  // namespace dovrin::platform
