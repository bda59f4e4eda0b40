// The few POSIX file rules that every part of the Linux program keeps the same way: what it
// opens, how it reads a file's first bytes, how it writes, what counts as a folder, how many
// descriptors are still free. Written once, here.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace dovrin::platform {

// What an open found of the entry it opened or refused: its size, and which file it is.
struct FileFacts {
  off_t size = 0;
  bool known = false;  // the entry was found, and `device` and `inode` name its file
  dev_t device = 0;
  ino_t inode = 0;
};

// The errno of a refusal to open what is not a regular file: the kernel's own EFTYPE, 134 in
// Linux 7.2's uapi <asm-generic/errno.h>, which openat2 gives for it (the C library's headers
// do not know it yet).
inline constexpr int kNotRegularFile = 134;

// Opens `path` (relative to the folder `at`, or AT_FDCWD) for reading, without blocking, and
// only if it is a regular file, after following links: opening a device can itself act (a
// tape rewinds, a watchdog arms), and opening a FIFO wakes a writer that waits for a reader.
// What is opened is the very entry whose type was looked at, whatever replaces it meanwhile:
// where the kernel has it, openat2 with OPENAT2_REGULAR opens only a regular file in one call;
// elsewhere the look is at a handle that opens nothing (O_PATH), which is then opened for
// reading through /proc/self/fd. Without /proc, the look is at the name, and something put in
// its place in the instant before the open could be opened. Gives the descriptor, or -1 with
// errno (kNotRegularFile for what is no regular file); `facts`, when given, receives what the
// open found, also of an entry it refused.
int openRegularFile(int at, const char* path, FileFacts* facts = nullptr);

// Opens /proc/self/fd for openRegularFile, at the start, while descriptors are plentiful: once
// open it stays open, and once found missing it is not looked for again. An open that failed
// for want of a resource (descriptors, memory) is tried again by the next openRegularFile,
// which meanwhile fails with that errno rather than open without it.
void prepareRegularOpen();

// The first `size` bytes of the regular file `path` (relative to `at`), as a pass reads them:
// opened by openRegularFile, read by one pread from offset 0 (none at all when the file had
// fewer than `size` bytes when opened, and fewer than kShortestRead: it delivers 0), closed. Gives
// -1 when the file was not opened, 0 when the read failed (errno tells why), 1 when it was done;
// `*delivered` is the count read.
int readFileStart(int at, const char* path, unsigned char* buffer, std::uint32_t size,
                  std::uint32_t* delivered, FileFacts* facts = nullptr);

// Descriptors the process may still open: RLIMIT_NOFILE less those it holds.
int freeDescriptors();

// Writes all `count` bytes, going on after a write that an interrupt or a pipe cut short.
// Gives 0, or the errno of the write that failed (EIO for one that wrote nothing).
int writeAll(int descriptor, const void* data, std::size_t count);

// Whether `path` names a folder, after following links.
bool isFolder(const char* path);

// ---- Test hooks ----
// What openRegularFile calls to learn how it may open: openat2 with the given flags, and the
// open of /proc/self/fd. A test gives its own to answer as a kernel without OPENAT2_REGULAR,
// or a system without /proc, would; null (for either, or both) stands for the system's. Either way
// what was learnt before is forgotten (and a /proc/self/fd held is closed), so the next open asks
// again.
struct RegularOpenCalls {
  int (*openat2)(int at, const char* path, std::uint64_t flags);
  int (*openProcFds)();
};
void setRegularOpenCalls(const RegularOpenCalls* calls);

// How the last openRegularFile of this thread opened (or refused) its file.
enum class RegularOpen : unsigned char { None, OneCall, ThroughProc, AfterLooking };
RegularOpen lastRegularOpen();

}  // namespace dovrin::platform
