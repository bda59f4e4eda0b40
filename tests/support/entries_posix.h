// What the POSIX tests use to put entries that are not files in a folder and to see what
// the program opens there.
#pragma once

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace dovrin::test {

// A socket bound at `path`, or -1.
inline int listenAt(const std::string& path) {
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  path.copy(address.sun_path, path.size());
  return bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? listener : -1;
}

// openat2 with OPENAT2_REGULAR as a kernel that has it (Linux 7.2 on) answers: the file
// opened, after following links, only if it is a regular file, and EFTYPE (134) for anything
// else; `flags` as the open passes them, the flag in their upper half. Made here of the look at
// a handle and the open of that very file through /proc, which the flag makes one call of.
inline int emulatedOpenat2(int at, const char* path, std::uint64_t flags) {
  const int handle = openat(at, path, O_PATH | O_CLOEXEC);
  if (handle < 0) return -1;
  struct stat status;
  int file = -1;
  if (fstat(handle, &status) != 0) {
    // errno tells why
  } else if (!S_ISREG(status.st_mode)) {
    errno = 134;
  } else {
    const std::string proc = "/proc/self/fd/" + std::to_string(handle);
    file = open(proc.c_str(), static_cast<int>(flags & 0xFFFFFFFFu));
  }
  const int reason = errno;
  close(handle);
  errno = reason;
  return file;
}

// How many times each entry of `folder` was opened since the watch began. inotify merges two
// like events in a row into one; watched `exactly`, each open is followed by its close, so no
// two opens of one name are merged.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& folder, bool exactly = false)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, folder.c_str(), IN_OPEN | (exactly ? IN_CLOSE_NOWRITE : 0));
  }
  ~OpenWatch() { close(fd_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // The events since the last call, counted by name.
  std::map<std::string, int> opened() const {
    std::map<std::string, int> names;
    alignas(inotify_event) char events[65536];
    for (ssize_t got; (got = read(fd_, events, sizeof events)) > 0;) {
      for (char* at = events; at < events + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && (event->mask & IN_OPEN) != 0) ++names[event->name];
        at += sizeof(inotify_event) + event->len;
      }
    }
    return names;
  }

  std::set<std::string> openedNames() const {
    std::set<std::string> names;
    for (const auto& [name, count] : opened()) names.insert(name);
    return names;
  }

 private:
  int fd_;
};

}  // namespace dovrin::test
