// The seam over the 8-bit Win32 calls: each operation forwards to its namesake, but where the
// 8-bit call would give a name the code page spells only by best fit or not at all. There the
// UTF-16 call stands in, and a name without an exact spelling is no name (exact_spelling.h).
#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/win32/exact_spelling.h"

namespace dovrin::platform {

static_assert(sizeof(HFile) >= sizeof(HANDLE));  // file handles travel as HFile
static_assert(sizeof FindData::cFileName == sizeof WIN32_FIND_DATAA::cFileName);

// CreateFileA rather than OpenFile: OpenFile refuses paths of 128 bytes or more, and looks for
// a bare name in the program's own folder before the current directory, so a scan would judge
// the wrong file by its header and rename the right one after it.
HFile OpenFile(const char* path) {
  const HANDLE file =
      ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kFileError;
  if (GetFileType(file) != FILE_TYPE_DISK) {  // a device or pipe could block the read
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
  return ::MoveFileA(existingName, newName);
}

// Formed in UTF-16: a relative name takes the current directory's name, which the 8-bit call
// would spell by best fit, and the ".." of "x＼..＼.." then leads out of it.
std::uint32_t GetFullPathNameA(const char* name, std::uint32_t size, char* buffer,
                               char** filePart) {
  *filePart = nullptr;
  WCHAR wideName[MAX_PATH];  // the 8-bit call's own limit
  if (MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, MAX_PATH) == 0) return 0;
  WCHAR wide[kFullPathSize];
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
  return ::SetCurrentDirectoryA(path);
}

static_assert(kInvalidFileAttributes == INVALID_FILE_ATTRIBUTES);

std::uint32_t GetFileAttributesA(const char* path) {
  return ::GetFileAttributesA(path);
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
  WCHAR widePattern[MAX_PATH];  // the 8-bit call's own limit
  if (MultiByteToWideChar(CP_ACP, 0, pattern, -1, widePattern, MAX_PATH) == 0) return nullptr;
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

// ---- Reading ahead of a pass: nothing to do -------------------------------------------------

void beginReadAhead(FindHandle) {}
void beginReadAhead(int, const char* const*, FormPath) {}
void advanceReadAhead(FindHandle) {}
void advanceReadAhead(int) {}
void endReadAhead() {}
void noteRenameForReadAhead(const char*) {}

// ---- Registry ------------------------------------------------------------------------------

namespace {
HKEY toHkey(HKey key) {
  return reinterpret_cast<HKEY>(key);
}
}  // namespace

static_assert(kKeyWrite == KEY_WRITE && kKeyQueryValue == KEY_QUERY_VALUE && kRegSz == REG_SZ);
static_assert(kErrorMoreData == ERROR_MORE_DATA && kErrorFileNotFound == ERROR_FILE_NOT_FOUND);

long RegOpenKeyExA(HKey key, const char* subKey, std::uint32_t access, HKey* result) {
  HKEY opened = nullptr;
  const LONG error = ::RegOpenKeyExA(toHkey(key), subKey, 0, access, &opened);
  *result = reinterpret_cast<HKey>(opened);
  return error;
}

long RegCreateKeyA(HKey key, const char* subKey, HKey* result) {
  HKEY created = nullptr;
  const LONG error = ::RegCreateKeyA(toHkey(key), subKey, &created);
  *result = reinterpret_cast<HKey>(created);
  return error;
}

long RegQueryValueExA(HKey key, const char* name, std::uint32_t* type, unsigned char* data,
                      std::uint32_t* size) {
  return ::RegQueryValueExA(toHkey(key), name, nullptr, reinterpret_cast<DWORD*>(type), data,
                            reinterpret_cast<DWORD*>(size));
}

long RegSetValueExA(HKey key, const char* name, std::uint32_t type, const unsigned char* data,
                    std::uint32_t size) {
  return ::RegSetValueExA(toHkey(key), name, 0, type, data, size);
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
  gNameRules = makeNameRules('\\', ranges);
}

const NameRules& nameRules() {
  return gNameRules;
}

}  // namespace dovrin::platform
