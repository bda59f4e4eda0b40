// The seam over the 8-bit Win32 calls: each operation does what its namesake does, through the
// UTF-16 call. The 8-bit calls would give a name the code page spells only by best fit or not
// at all, where a name without an exact spelling is no name (exact_spelling.h); and only the
// UTF-16 calls take paths longer than MAX_PATH where Windows allows them (the manifest's
// longPathAware, on Windows 10 version 1607 and later with long paths enabled). The program's
// own bytes go over exactly as well, or not at all.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/win32/exact_spelling.h"

namespace dovrin::platform {

static_assert(sizeof(HFile) >= sizeof(HANDLE));  // file handles travel as HFile
static_assert(sizeof FindData::cFileName == sizeof WIN32_FIND_DATAA::cFileName);

namespace {

// Room for a path in UTF-16: a byte of the code page is at most one unit.
using WidePath = WCHAR[kFullPathSize];

}  // namespace

// CreateFileW rather than OpenFile: OpenFile refuses paths of 128 bytes or more, and looks for
// a bare name in the program's own folder before the current directory, so a scan would judge
// the wrong file by its header and rename the right one after it.
//
// The runs pass over every name that reaches a device or a pipe before they open anything
// (runs/listed_name.h); should one reach this open all the same, the open lends the other side
// nothing of the user's: a pipe's server may otherwise act as the user who connected
// ("Impersonating a Named Pipe Client"), where the lowest level lets it not even identify them.
// And what is not a file on a disk is closed unread: a device or pipe could block the read.
HFile OpenFile(const char* path) {
  WidePath widePath;
  if (!readExactly(path, widePath, kFullPathSize)) return kFileError;
  const HANDLE file =
      ::CreateFileW(widePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kFileError;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return kFileError;
  }
  return static_cast<HFile>(reinterpret_cast<INT_PTR>(file));
}

// From offset 0 whatever the file position, as the contract says: the handle is synchronous,
// so the read still completes before the call returns.
int ReadFile(HFile file, void* buffer, std::uint32_t size, std::uint32_t* delivered) {
  DWORD count = 0;
  OVERLAPPED fromTheStart = {};
  const BOOL done = ::ReadFile(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file)), buffer, size,
                               &count, &fromTheStart);
  *delivered = count;
  return done;
}

void _lclose(HFile file) {
  CloseHandle(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file)));
}

int readHeader(const char* path, unsigned char* header, std::uint32_t size,
               std::uint32_t* delivered) {
  *delivered = 0;
  const HFile file = OpenFile(path);
  if (file == kFileError) return -1;
  const int read = ReadFile(file, header, size, delivered);
  _lclose(file);
  return read != 0 ? 1 : 0;
}

int MoveFileA(const char* existingName, const char* newName) {
  WidePath wideExisting, wideNew;
  return readExactly(existingName, wideExisting, kFullPathSize) &&
         readExactly(newName, wideNew, kFullPathSize) && ::MoveFileW(wideExisting, wideNew);
}

// Formed in UTF-16: a relative name takes the current directory's name, which the 8-bit call
// would spell by best fit, and the ".." of "x＼..＼.." then leads out of it.
std::uint32_t GetFullPathNameA(const char* name, std::uint32_t size, char* buffer,
                               char** filePart) {
  *filePart = nullptr;
  WidePath wideName;
  if (!readExactly(name, wideName, kFullPathSize)) return 0;
  WidePath wide;
  WCHAR* wideFilePart = nullptr;
  const DWORD length = ::GetFullPathNameW(wideName, kFullPathSize, wide, &wideFilePart);
  if (length == 0) return 0;
  if (length >= kFullPathSize) return length > size ? length : size;

  // The folder and the file part apart, to know where the file part begins in bytes.
  char spelled[3 * kFullPathSize];  // a UTF-16 unit takes up to three bytes of UTF-8
  const int folderUnits = static_cast<int>((wideFilePart ? wideFilePart : wide + length) - wide);
  const int folderBytes = spellExactly(wide, folderUnits, spelled, sizeof spelled);
  if (folderBytes < 0) return 0;
  const int fileBytes = spellExactly(wide + folderUnits, static_cast<int>(length) - folderUnits,
                                     spelled + folderBytes, sizeof spelled - folderBytes);
  if (fileBytes < 0) return 0;
  const auto total = static_cast<std::uint32_t>(folderBytes + fileBytes);
  if (total >= size) return total + 1;  // the size it needs, as the 8-bit call says it
  std::memcpy(buffer, spelled, total);
  buffer[total] = '\0';
  if (wideFilePart != nullptr) *filePart = buffer + folderBytes;
  return total;
}

int SetCurrentDirectoryA(const char* path) {
  WidePath widePath;
  return readExactly(path, widePath, kFullPathSize) && ::SetCurrentDirectoryW(widePath);
}

static_assert(kInvalidFileAttributes == INVALID_FILE_ATTRIBUTES);
static_assert(kAttributeOffline == FILE_ATTRIBUTE_OFFLINE);

std::uint32_t GetFileAttributesA(const char* path) {
  WidePath widePath;
  return readExactly(path, widePath, kFullPathSize) ? ::GetFileAttributesW(widePath)
                                                    : kInvalidFileAttributes;
}

// The listing in UTF-16: the 8-bit one gives a stored name by its best fit, which may be another
// entry's name or 8.3 alias (a visible "ｓｅｃｒｅｔ.txt" read as a hidden "secret.txt"), or a
// wildcard.
namespace {

void copyEntry(const WIN32_FIND_DATAW& found, FindData* entry) {
  entry->dwFileAttributes = found.dwFileAttributes;
  spellExactly(found.cFileName, entry->cFileName, sizeof entry->cFileName);
}

}  // namespace

FindHandle FindFirstFileA(const char* pattern, FindData* entry) {
  WidePath widePattern;
  if (!readExactly(pattern, widePattern, kFullPathSize)) return nullptr;
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(widePattern, &found);
  if (search == INVALID_HANDLE_VALUE) return nullptr;
  copyEntry(found, entry);
  return reinterpret_cast<FindHandle>(search);
}

int FindNextFileA(FindHandle search, FindData* entry) {
  WIN32_FIND_DATAW found;
  if (!::FindNextFileW(reinterpret_cast<HANDLE>(search), &found)) return 0;
  copyEntry(found, entry);
  return 1;
}

void FindClose(FindHandle search) {
  ::FindClose(reinterpret_cast<HANDLE>(search));
}

// ---- Workers for a pass: none ---------------------------------------------------------------
// The program runs on one thread (kPassWorkers is 0), so no pass asks for these; they answer
// as a system without threads would.

bool isServedRemotely(const char*) {
  return false;
}
int GetActiveProcessorCount() {
  return 1;
}
int freeHandles() {
  return 0;
}
int isHeaderCached(const char*, std::uint32_t) {
  return -1;
}
HThread CreateThread(void (*)(void*), void*) {
  return nullptr;
}
void WaitForSingleObject(HThread) {}
void EnterCriticalSection() {}
void LeaveCriticalSection() {}
void SleepConditionVariableCS() {}
void WakeAllConditionVariable() {}

// ---- Registry ------------------------------------------------------------------------------

namespace {

HKEY toHkey(HKey key) {
  return reinterpret_cast<HKEY>(key);
}

static_assert(kKeyWrite == KEY_WRITE && kKeyQueryValue == KEY_QUERY_VALUE && kRegSz == REG_SZ);
static_assert(kErrorMoreData == ERROR_MORE_DATA && kErrorFileNotFound == ERROR_FILE_NOT_FOUND);

bool isText(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ;
}

}  // namespace

long RegOpenKeyExA(HKey key, const char* subKey, std::uint32_t access, HKey* result) {
  *result = 0;
  WidePath wideSubKey;
  if (!readExactly(subKey, wideSubKey, kFullPathSize)) return ERROR_NO_UNICODE_TRANSLATION;
  HKEY opened = nullptr;
  const LONG error = ::RegOpenKeyExW(toHkey(key), wideSubKey, 0, access, &opened);
  *result = reinterpret_cast<HKey>(opened);
  return error;
}

long RegCreateKeyA(HKey key, const char* subKey, HKey* result) {
  *result = 0;
  WidePath wideSubKey;
  if (!readExactly(subKey, wideSubKey, kFullPathSize)) return ERROR_NO_UNICODE_TRANSLATION;
  HKEY created = nullptr;
  const LONG error = ::RegCreateKeyW(toHkey(key), wideSubKey, &created);
  *result = reinterpret_cast<HKey>(created);
  return error;
}

// The registry keeps text in UTF-16. The 8-bit call would give it by best fit: a folder stored
// as "Ｍｕｓｉｃ" as "Music" under code page 1252, another folder, which the dialog would then
// open at, and Return scan. So text comes back spelled exactly, or the call fails.
long RegQueryValueExA(HKey key, const char* name, std::uint32_t* type, unsigned char* data,
                      std::uint32_t* size) {
  WidePath wideName;
  if (!readExactly(name, wideName, kFullPathSize)) return ERROR_FILE_NOT_FOUND;
  WCHAR stored[kFullPathSize];  // what any caller of the program reads, and more
  DWORD storedType = REG_NONE;
  DWORD storedSize = sizeof stored;
  const LONG error = ::RegQueryValueExW(toHkey(key), wideName, nullptr, &storedType,
                                        reinterpret_cast<BYTE*>(stored), &storedSize);
  *type = storedType;
  if (error != ERROR_SUCCESS) return error;
  if (!isText(storedType)) {  // bytes as they are stored
    if (storedSize > *size) return ERROR_MORE_DATA;
    std::memcpy(data, stored, storedSize);
    *size = storedSize;
    return ERROR_SUCCESS;
  }
  // The text up to its terminator, with the terminator where the value has one.
  const int units = static_cast<int>(storedSize / sizeof(WCHAR));
  int textUnits = 0;
  while (textUnits < units && stored[textUnits] != L'\0') ++textUnits;
  const bool terminated = textUnits < units;
  char spelled[3 * kFullPathSize];  // a UTF-16 unit takes up to three bytes of UTF-8
  const int bytes = spellExactly(stored, textUnits, spelled, sizeof spelled);
  if (bytes < 0) return ERROR_NO_UNICODE_TRANSLATION;
  const auto needed = static_cast<std::uint32_t>(bytes) + (terminated ? 1 : 0);
  if (needed > *size) return ERROR_MORE_DATA;
  std::memcpy(data, spelled, static_cast<std::size_t>(bytes));
  if (terminated) data[bytes] = '\0';
  *size = needed;
  return ERROR_SUCCESS;
}

long RegSetValueExA(HKey key, const char* name, std::uint32_t type, const unsigned char* data,
                    std::uint32_t size) {
  WidePath wideName;
  if (!readExactly(name, wideName, kFullPathSize)) return ERROR_NO_UNICODE_TRANSLATION;
  if (!isText(type)) {
    return ::RegSetValueExW(toHkey(key), wideName, 0, type, data, size);
  }
  // Text is stored with its terminator, which the caller counts in `size`.
  if (size == 0 || data[size - 1] != '\0') return ERROR_INVALID_PARAMETER;
  WidePath wide;
  if (!readExactly(reinterpret_cast<const char*>(data), wide, kFullPathSize)) {
    return ERROR_NO_UNICODE_TRANSLATION;
  }
  const auto wideSize = static_cast<DWORD>((lstrlenW(wide) + 1) * sizeof(WCHAR));
  return ::RegSetValueExW(toHkey(key), wideName, 0, type, reinterpret_cast<const BYTE*>(wide),
                          wideSize);
}

long RegCloseKey(HKey key) {
  return ::RegCloseKey(toHkey(key));
}

// ---- Start-up ----------------------------------------------------------------------------

namespace {
constinit NameRules gNameRules = makeNameRules('\\', nullptr);
}  // namespace

void fixNameRules() {
  // Room for a closing zero pair even when the system fills every slot.
  unsigned char ranges[MAX_LEADBYTES + 2] = {};
  CPINFO info;
  if (GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1) {
    std::memcpy(ranges, info.LeadByte, MAX_LEADBYTES);
  }
  // Windows reads COM¹ to LPT³ as devices, spelled in whatever code page.
  constexpr WCHAR kSuperscripts[] = {0x00B9, 0x00B2, 0x00B3};
  char spelled[3][4] = {};
  const char* digits[3];
  for (int i = 0; i < 3; ++i) {
    if (spellExactly(&kSuperscripts[i], 1, spelled[i], 3) < 0) spelled[i][0] = '\0';
    digits[i] = spelled[i];
  }
  gNameRules = makeNameRules('\\', ranges, digits);
}

const NameRules& nameRules() {
  return gNameRules;
}

}  // namespace dovrin::platform
