// The few POSIX file rules that every part of the Linux program keeps the same way: what it
// opens, how it writes, what counts as a folder. Written once, here.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace dovrin::platform {

// Opens `path` (relative to the folder `at`, or AT_FDCWD) for reading, without blocking, and
// only if it is a regular file, after following links: opening a device can itself act (a
// tape rewinds, a watchdog arms), and opening a FIFO wakes a writer that waits for a reader.
// What is opened is the very entry whose type was looked at, whatever replaces it meanwhile:
// the look is at a handle that opens nothing (O_PATH), which is then opened for reading
// through /proc/self/fd. Without /proc, the look is at the name, and something put in its
// place in the instant before the open could be opened. Gives the descriptor, or -1; `size`,
// when given, receives the file's size.
int openRegularFile(int at, const char* path, off_t* size = nullptr);

// Writes all `count` bytes, going on after a write that an interrupt or a pipe cut short.
// Gives 0, or the errno of the write that failed (EIO for one that wrote nothing).
int writeAll(int descriptor, const void* data, std::size_t count);

// Whether `path` names a folder, after following links.
bool isFolder(const char* path);

}  // namespace dovrin::platform
