// What the POSIX tests use to put entries that are not files in a folder and to see what
// the program opens there.
#pragma once

#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

// How many times each entry of `folder` was opened since the watch began.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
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
        if (event->len > 0) ++names[event->name];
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
