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

// The first `size` bytes of the file `path` names, for the pass that is at it: what OpenFile,
// one ReadFile from the start and _lclose give. Gives -1 when the file cannot be opened, 0 when
// the read failed, 1 when it was done; `*delivered` is the count of bytes read (0 unless 1).
// Given `early`, where a worker of the read-ahead (below) has read the file for the pass
// already, for this very path, that read is given and `*early` set: the file is not opened
// again, and what it held then may no longer be what it holds. Without `early` the file is
// read now.
int readHeader(const char* path, unsigned char* header, std::uint32_t size,
               std::uint32_t* delivered, bool* early = nullptr);

// Renames a file; never replaces an existing one. Gives non-zero when the rename was done; on
// POSIX, errno then tells why not.
int MoveFileA(const char* existingName, const char* newName);

// A program may stand between the runs and the files (the native program's -v and -n do).
// Once set, the watch gets each rename in place of MoveFileA, and gives what MoveFileA would
// give, having asked it for the rename or not; where it has them, each open in place of
// OpenFile and each look at a name's attributes in place of GetFileAttributesA, giving what
// those would give of the files as its own account has them; and it may pass over a match
// of a pattern (one its renames took, a file renamed already), which the search then goes on
// from. It may be told what a run passes over, with why (an errno value; 0: the one the last
// call of the layer left, on POSIX in errno). The runs reach the
// files through the calls below; with no watch they are the calls they stand for.
struct RunWatch {
  int (*rename)(const char* existingName, const char* newName);
  HFile (*open)(const char* path);                   // null: OpenFile
  std::uint32_t (*attributes)(const char* path);     // null: GetFileAttributesA
  bool (*passesOver)(const char* path);              // null: no match is passed over
  void (*passedOver)(const char* name, int reason);  // null: not told
};
void setRunWatch(const RunWatch* watch);  // null: none
int renameFile(const char* existingName, const char* newName);
HFile openFile(const char* path);
// Whether openFile opens through the watch's own open (-n's, as the renames it foresaw would
// leave the files): the disk then still holds every name as before them.
bool opensThroughWatch();
std::uint32_t fileAttributes(const char* path);
bool passesOver(const char* path);
void tellPassedOver(const char* name, int reason);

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

// ---- Reading ahead of a pass ---------------------------------------------------------------
// A pass that examines many files in order (the files a folder listing delivers, or the names
// of a command line) tells the layer which, and how far it has come, so that the layer may
// read their first bytes ahead of it on threads of its own. A worker opens a file as the pass
// would, reads its first kReadAheadBytes bytes and closes it, and readHeader hands that read
// to the pass when the pass comes to the same path. The pass still decides and renames, in
// order, on its own thread; what no worker has reached yet it reads itself, and a file a
// handed read would have it act on it reads again, so that it acts only on what the file holds
// as it comes to it. So a run ends the same with workers or without them. The POSIX layer
// reads ahead where that helps (a network or FUSE file system, files not in the cache, a
// large folder and cores to share it), the Win32 layer never. One pass at a time, on the
// pass's thread; each begin has its end, after which no thread the layer started for it runs.

inline constexpr std::uint32_t kReadAheadBytes = 32;

// Forms the path the pass will examine for `name` into `path` (kFullPathSize bytes), as the
// pass itself forms it; gives 0 where it cannot be formed so early (it depends on what earlier
// files of the pass do), and then the pass reads that file itself. It may be called on other
// threads than the pass's, so it may only read the file system.
using FormPath = int (*)(const char* name, char* path);

// A folder pass over `search`, which FindFirstFileA has just made.
void beginReadAhead(FindHandle search);
// A pass over `count` names, taken in their order; they outlive the pass.
void beginReadAhead(int count, const char* const* names, FormPath form);
// The pass is about to examine the entry `search` delivered last, or names[`index`].
void advanceReadAhead(FindHandle search);
void advanceReadAhead(int index);
// The pass is over, or stops early. Before the search it followed is closed.
void endReadAhead();
// A rename of `existingName` the pass asked for is over, done, foreseen (-n) or refused: a
// read the workers made of that file, or of a name the rename may have filled, is no longer
// the pass's to judge from. renameFile tells it; errno stays as it was.
void noteRenameForReadAhead(const char* existingName);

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
