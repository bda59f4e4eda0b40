// The few POSIX file rules that every part of the Linux program keeps the same way: what it
// opens, how it writes, what counts as a folder. Written once, here.
#pragma once

#include <cstddef>

namespace dovrin::platform {

// What a caller already knows of an entry, from a listing's type.
enum class Listed : unsigned char {
  Unknown,  // nothing: the entry is looked at first
  File,     // a regular file, as the listing typed it
  Link,     // a symbolic link, as the listing typed it
};

// Opens `path` (relative to the folder `at`, or AT_FDCWD) for reading, without blocking, and
// only if it is a regular file, after following links: opening a device can itself act (a
// tape rewinds, a watchdog arms), and opening a FIFO wakes a writer that waits for a reader.
// Gives the descriptor, or -1.
int openRegularFile(int at, const char* path, Listed listed = Listed::Unknown);

// Writes all `count` bytes, going on after a write that an interrupt or a pipe cut short.
// Gives 0, or the errno of the write that failed (EIO for one that wrote nothing).
int writeAll(int descriptor, const void* data, std::size_t count);

// Whether `path` names a folder, after following links.
bool isFolder(const char* path);

}  // namespace dovrin::platform
