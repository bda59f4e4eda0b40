// The seam between the program and the operating system. Each operation carries the Win32
// name of the call it stands for and gives the results the program relies on; the backend
// under win32/ forwards to the real calls, the one under posix/ gives the same results from
// POSIX calls. The backends translate. What the POSIX one has to decide because Windows
// decides it for the Win32 calls is said at each operation: which entries are hidden (a
// leading dot), which a listing never delivers (FIFOs, sockets, devices), how a folder stands
// in for a registry key. Nothing here includes a layer above it.
#pragma once

#include <cstdint>

#include "name_rules.h"
#include "platform_limits.h"  // kMaxPath, kFullPathSize, kMaxFileName: per system

namespace dovrin::platform {

// ---- Files -------------------------------------------------------------------------------

using HFile = int;
inline constexpr HFile kFileError = -1;

// Opens an existing file for reading, without blocking. Gives kFileError when the file cannot
// be opened, and for anything that is not a file on disk (a folder, a device, a pipe), which
// is never opened at all on POSIX, where links are followed to decide.
HFile OpenFile(const char* path);

// One synchronous read from the start of the file, whatever was read before. Gives non-zero on
// success; `*delivered` is the count of bytes read, 0 on failure. On POSIX, a file that had
// fewer than `size` bytes when it was opened, and fewer than kShortestRead, is not read at
// all: it delivers 0 (a pseudo file, which reports no size, can change when read).
int ReadFile(HFile file, void* buffer, std::uint32_t size, std::uint32_t* delivered);

// The fewest bytes a file judged by its content has.
inline constexpr std::uint32_t kShortestRead = 32;

void _lclose(HFile file);

// The first `size` bytes of the file `path` names: what OpenFile, one ReadFile from the start
// and _lclose give, but safe to call on any thread (a worker reading ahead of a pass, below).
// Gives -1 when the file cannot be opened, 0 when the read failed, 1 when it was done;
// `*delivered` is the count of bytes read (0 unless 1).
int readHeader(const char* path, unsigned char* header, std::uint32_t size,
               std::uint32_t* delivered);

// Renames a file; never replaces an existing one. Gives non-zero when the rename was done; on
// POSIX, errno then tells why not.
int MoveFileA(const char* existingName, const char* newName);

// ---- Paths -------------------------------------------------------------------------------

// Forms the absolute path of `name` against the current directory, resolving "." and ".."
// components without consulting the file system; on Linux, as its kernel does, a ".." after
// a symbolic link leads to the parent of the link's target. Gives the length of the path
// (below `size`) and sets `*filePart` to its last component, or to null when the path ends in
// a separator. Gives 0 on failure, and `size` or more when the path does not fit. On Windows
// a path that the active code page spells only by best fit or not at all (a current directory
// of such a name) is a failure: spelled so, it would be the path of another folder.
std::uint32_t GetFullPathNameA(const char* name, std::uint32_t size, char* buffer, char** filePart);

// Makes `path` the current directory. Gives non-zero on success. The program changes its
// current directory only through this call; the POSIX layer relies on that, as Windows does.
int SetCurrentDirectoryA(const char* path);

// ---- Directory searches --------------------------------------------------------------------

inline constexpr std::uint32_t kAttributeHidden = 0x2;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeTemporary = 0x100;
// What marks a file whose content is not on the machine (Windows sets them; POSIX never does):
inline constexpr std::uint32_t kAttributeOffline = 0x1000;               // moved to remote storage
inline constexpr std::uint32_t kAttributeRecallOnOpen = 0x40000;         // fetched when opened
inline constexpr std::uint32_t kAttributeRecallOnDataAccess = 0x400000;  // fetched when read
inline constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFF;

// The attributes of the entry `path` names, or kInvalidFileAttributes when there is none. On
// POSIX a link is an entry of its own, whether or not its target exists.
std::uint32_t GetFileAttributesA(const char* path);

struct FindData {
  std::uint32_t dwFileAttributes;
  // The stored name, zero-terminated. On Windows it is empty where the active code page spells
  // the name only by best fit or not at all: so spelled, it would name another entry or stand
  // for many. (POSIX names are their bytes, so there it is never empty.)
  char cFileName[kMaxFileName];
};

struct FindState;
using FindHandle = FindState*;  // null: no search

// Looks in the folder that `pattern` names, its "." and ".." resolved as written, for the
// first entry matching its last component: with the wildcards '*' and '?' by the Windows
// rules when it holds them, otherwise the entry of that name (on Windows also without regard
// to case or through its 8.3 alias). Files, folders and links match, the folder's own "." and
// ".." included. On POSIX, FIFOs, sockets and devices, which a Windows folder cannot hold, and
// links to them are never delivered, a link to a folder is a folder, and a name that begins
// with a dot is hidden. Gives null when nothing matches.
FindHandle FindFirstFileA(const char* pattern, FindData* entry);

// Fills `entry` with the next match. Gives 0 when the listing is exhausted or cannot go on.
int FindNextFileA(FindHandle search, FindData* entry);

void FindClose(FindHandle search);

// ---- Workers for a pass ----------------------------------------------------------------
// A pass over many files may have workers read the files' first bytes ahead of it where the
// system gives it threads for them (kPassWorkers, per system: none on Windows, whose program
// runs on one thread). Only a pass with workers calls what follows: the facts it decides by,
// and a thread, a lock and a condition.

// Whether each open and read of the file or folder `path` is a request to a server or to a
// process: a network share, or FUSE (sshfs, cloud drives and the like).
bool isServedRemotely(const char* path);
// The processors the process may run on.
int GetActiveProcessorCount();
// Handles the process may still open.
int freeHandles();
// Whether the first `size` bytes of the file `path` names are in the cache: 1 they are, 0 a
// read would wait for the disk, -1 not told (not a file that can be opened, shorter than
// that, or on a file system that cannot tell).
int isHeaderCached(const char* path, std::uint32_t size);

struct ThreadState;
using HThread = ThreadState*;
// Runs `run(context)` on a thread of its own, which takes no signals: they go to the pass's
// thread, which holds them while a rename is half made. Null when it could not be started.
// The thread may form paths against the current directory, which does not change until it has
// been waited for.
HThread CreateThread(void (*run)(void* context), void* context);
// Waits for the thread to end, and frees what it held.
void WaitForSingleObject(HThread thread);

// The one lock and the one condition that a pass and its workers share.
void EnterCriticalSection();
void LeaveCriticalSection();
// With the lock held: leaves it, sleeps until woken (or spuriously), and takes it again.
void SleepConditionVariableCS();
void WakeAllConditionVariable();

// ---- Registry ------------------------------------------------------------------------------
// On POSIX the per-user registry is a folder tree under ${XDG_CONFIG_HOME:-$HOME/.config}:
// the key HKEY_CURRENT_USER\Software\A\B is the folder A/B there, and a string value is a
// file in it named after the value, holding exactly the value's text.

using HKey = std::uintptr_t;                      // 0: no key
inline constexpr HKey kCurrentUser = 0x80000001;  // HKEY_CURRENT_USER

inline constexpr std::uint32_t kKeyQueryValue = 0x1;  // KEY_QUERY_VALUE
inline constexpr std::uint32_t kKeyWrite = 0x20006;   // KEY_WRITE
inline constexpr std::uint32_t kRegSz = 1;            // REG_SZ
inline constexpr long kErrorSuccess = 0;
inline constexpr long kErrorFileNotFound = 2;
inline constexpr long kErrorMoreData = 234;

// Opens an existing key; never creates one. (Options 0: the program passes no other.)
long RegOpenKeyExA(HKey key, const char* subKey, std::uint32_t access, HKey* result);
// Opens the key, creating it and every missing key above it.
long RegCreateKeyA(HKey key, const char* subKey, HKey* result);
// Copies the value's data, at most `*size` bytes, into `data` and sets `*size` to its length
// and `*type` to its type. Gives kErrorMoreData, with `data` undefined, when it does not fit.
// On Windows, where the registry keeps text in UTF-16, text comes as the code page spells it
// exactly, and a value the code page spells only by best fit or not at all is an error.
long RegQueryValueExA(HKey key, const char* name, std::uint32_t* type, unsigned char* data,
                      std::uint32_t* size);
// Stores `size` bytes of `type` as the value's data. On POSIX the replacement is atomic: a
// crash leaves the old value or the new one, never a part.
long RegSetValueExA(HKey key, const char* name, std::uint32_t type, const unsigned char* data,
                    std::uint32_t size);
long RegCloseKey(HKey key);

// ---- Start-up ----------------------------------------------------------------------------

// Reads the separator and the lead bytes of the active code page (on POSIX, of the locale's
// character set: call it after setlocale) and fixes them for the rest of the process. The
// start-up calls it once, before anything else.
void fixNameRules();

// The rules fixed at start-up.
const NameRules& nameRules();

}  // namespace dovrin::platform
