// Where a path's entry lies, for the system's *at calls, at any depth.
#pragma once

#include <fcntl.h>

namespace dovrin::platform {

// A full path below the current directory as the name relative to it: the same entry, and
// each call that takes it walks only what lies below. Any other path as it stands.
const char* nearPath(const char* path);

// Asks the system for the current directory now, if the layer does not know it yet: after
// that, nearPath only reads what the layer keeps, as threads other than the pass's may. False
// when it cannot be known.
bool knowCurrentDirectory();

// A path below the current directory is taken relative to it, as the current directory is
// cheaper to start from than the root. One that is still PATH_MAX bytes or longer, which no
// call takes whole, has its folder opened by walking it, a part that fits at a time, and its
// entry is named relative to that folder: so an entry at any depth is reached, as mv reaches
// it. The folder opened is closed with the place.
class Place {
 public:
  explicit Place(const char* path);
  ~Place();
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

  // Whether the folder was reached; errno tells why not.
  bool reached() const { return name_ != nullptr; }
  int at() const { return at_; }
  // The path relative to at(): a bare name where the folder had to be opened.
  const char* name() const { return name_; }

 private:
  int at_ = AT_FDCWD;
  int opened_ = -1;
  const char* name_ = nullptr;
};

}  // namespace dovrin::platform
