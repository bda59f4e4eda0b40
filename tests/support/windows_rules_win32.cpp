#include "support/windows_rules_win32.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace dovrin::test::rules {
namespace {

// ---- State ---------------------------------------------------------------------------------

struct Placeholder {
  std::wstring name;
  DWORD attributes;
};

struct State {
  CRITICAL_SECTION lock;
  bool limits = false;
  bool opens = false;
  std::vector<Placeholder> placeholders;
  std::vector<std::string> events;
  std::wstring report;
  State() { InitializeCriticalSection(&lock); }
};

State& state() {
  static State instance;
  return instance;
}

class Locked {
 public:
  Locked() { EnterCriticalSection(&state().lock); }
  ~Locked() { LeaveCriticalSection(&state().lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// ---- The real calls ------------------------------------------------------------------------

template <typename Function>
Function exported(const wchar_t* module, const char* name) {
  const HMODULE handle = GetModuleHandleW(module);
  // Through the generic function type, which any function pointer converts to and from.
  return handle != nullptr ? reinterpret_cast<Function>(
                                 reinterpret_cast<void (*)()>(GetProcAddress(handle, name)))
                           : nullptr;
}

struct Real {
  decltype(&::MultiByteToWideChar) multiByteToWideChar;
  decltype(&::WideCharToMultiByte) wideCharToMultiByte;
  decltype(&::CreateFileA) createFileA;
  decltype(&::CreateFileW) createFileW;
  decltype(&::MoveFileA) moveFileA;
  decltype(&::MoveFileW) moveFileW;
  decltype(&::SetCurrentDirectoryA) setCurrentDirectoryA;
  decltype(&::SetCurrentDirectoryW) setCurrentDirectoryW;
  decltype(&::GetFileAttributesA) getFileAttributesA;
  decltype(&::GetFileAttributesW) getFileAttributesW;
  decltype(&::FindFirstFileA) findFirstFileA;
  decltype(&::FindFirstFileW) findFirstFileW;
  decltype(&::FindNextFileA) findNextFileA;
  decltype(&::FindNextFileW) findNextFileW;
  decltype(&::GetFullPathNameW) getFullPathNameW;
  decltype(&::SHBrowseForFolderA) shBrowseForFolderA;
  decltype(&::SHBrowseForFolderW) shBrowseForFolderW;
};

Real gReal;

void findTheRealCalls() {
  const wchar_t* kernel = L"kernel32.dll";
  gReal = {
      exported<decltype(&::MultiByteToWideChar)>(kernel, "MultiByteToWideChar"),
      exported<decltype(&::WideCharToMultiByte)>(kernel, "WideCharToMultiByte"),
      exported<decltype(&::CreateFileA)>(kernel, "CreateFileA"),
      exported<decltype(&::CreateFileW)>(kernel, "CreateFileW"),
      exported<decltype(&::MoveFileA)>(kernel, "MoveFileA"),
      exported<decltype(&::MoveFileW)>(kernel, "MoveFileW"),
      exported<decltype(&::SetCurrentDirectoryA)>(kernel, "SetCurrentDirectoryA"),
      exported<decltype(&::SetCurrentDirectoryW)>(kernel, "SetCurrentDirectoryW"),
      exported<decltype(&::GetFileAttributesA)>(kernel, "GetFileAttributesA"),
      exported<decltype(&::GetFileAttributesW)>(kernel, "GetFileAttributesW"),
      exported<decltype(&::FindFirstFileA)>(kernel, "FindFirstFileA"),
      exported<decltype(&::FindFirstFileW)>(kernel, "FindFirstFileW"),
      exported<decltype(&::FindNextFileA)>(kernel, "FindNextFileA"),
      exported<decltype(&::FindNextFileW)>(kernel, "FindNextFileW"),
      exported<decltype(&::GetFullPathNameW)>(kernel, "GetFullPathNameW"),
      exported<decltype(&::SHBrowseForFolderA)>(L"shell32.dll", "SHBrowseForFolderA"),
      exported<decltype(&::SHBrowseForFolderW)>(L"shell32.dll", "SHBrowseForFolderW"),
  };
}

// ---- Events --------------------------------------------------------------------------------

std::string utf8(const std::wstring& text) {
  char bytes[4 * MAX_PATH] = "";
  gReal.wideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes, sizeof bytes, nullptr, nullptr);
  return bytes;
}

void record(const std::string& event) {
  const Locked locked;
  state().events.push_back(event);
  if (state().report.empty()) return;
  const HANDLE file = gReal.createFileW(state().report.c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string line = event + "\n";
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

template <typename Result>
Result refuse(const std::string& misuse, DWORD error, Result result) {
  record("misuse: " + misuse);
  SetLastError(error);
  return result;
}

// ---- Conversions ---------------------------------------------------------------------------

UINT resolved(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
      return GetACP();
    case CP_OEMCP:
      return GetOEMCP();
    default:
      return codePage;
  }
}

bool takesNoFlags(UINT page) {
  return page == CP_UTF7 || page == 42 ||
         (page >= 50220 && page <= 50229 && page != 50223 && page != 50224 && page != 50226 &&
          page != 50228) ||
         (page >= 57002 && page <= 57011);
}

bool isUnicodePage(UINT page) {
  return page == CP_UTF8 || page == 54936;
}

int WINAPI multiByteToWideChar(UINT codePage, DWORD flags, LPCCH text, int length, LPWSTR wide,
                               int capacity) {
  const UINT page = resolved(codePage);
  const std::string call = "MultiByteToWideChar(" + std::to_string(codePage) + " = " +
                           std::to_string(page) + ", flags " + std::to_string(flags) + ")";
  constexpr DWORD kKnown = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  if ((flags & ~kKnown) != 0 || ((flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE)) ||
      (isUnicodePage(page) && (flags & ~DWORD{MB_ERR_INVALID_CHARS}) != 0) ||
      (takesNoFlags(page) && flags != 0)) {
    return refuse(call + ": flags the code page does not take", ERROR_INVALID_FLAGS, 0);
  }
  if (text == nullptr || length == 0 || capacity < 0 ||
      (wide != nullptr && static_cast<const void*>(wide) == static_cast<const void*>(text))) {
    return refuse(call + ": an invalid parameter", ERROR_INVALID_PARAMETER, 0);
  }
  return gReal.multiByteToWideChar(codePage, flags, text, length, wide, capacity);
}

int WINAPI wideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int length, LPSTR text,
                               int capacity, LPCCH defaultCharacter, LPBOOL usedDefault) {
  const UINT page = resolved(codePage);
  const std::string call = "WideCharToMultiByte(" + std::to_string(codePage) + " = " +
                           std::to_string(page) + ", flags " + std::to_string(flags) + ")";
  constexpr DWORD kKnown = WC_COMPOSITECHECK | WC_DEFAULTCHAR | WC_DISCARDNS | WC_SEPCHARS |
                           WC_NO_BEST_FIT_CHARS | WC_ERR_INVALID_CHARS;
  if ((flags & ~kKnown) != 0 ||
      (isUnicodePage(page) && (flags & ~DWORD{WC_ERR_INVALID_CHARS}) != 0) ||
      (!isUnicodePage(page) && (flags & WC_ERR_INVALID_CHARS) != 0) ||
      (takesNoFlags(page) && flags != 0)) {
    return refuse(call + ": flags the code page does not take", ERROR_INVALID_FLAGS, 0);
  }
  if ((page == CP_UTF8 || page == CP_UTF7) &&
      (defaultCharacter != nullptr || usedDefault != nullptr)) {
    return refuse(call + ": a default character asked of UTF-8 or UTF-7", ERROR_INVALID_PARAMETER,
                  0);
  }
  if (wide == nullptr || length == 0 || capacity < 0) {
    return refuse(call + ": an invalid parameter", ERROR_INVALID_PARAMETER, 0);
  }
  return gReal.wideCharToMultiByte(codePage, flags, wide, length, text, capacity, defaultCharacter,
                                   usedDefault);
}

// ---- The folder dialog ---------------------------------------------------------------------

bool inApartment() {
  using GetApartmentType = HRESULT(WINAPI*)(APTTYPE*, APTTYPEQUALIFIER*);
  HMODULE ole = GetModuleHandleW(L"ole32.dll");
  if (ole == nullptr) ole = LoadLibraryW(L"ole32.dll");
  const auto getType = reinterpret_cast<GetApartmentType>(
      reinterpret_cast<void (*)()>(GetProcAddress(ole, "CoGetApartmentType")));
  APTTYPE type = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  return getType != nullptr && SUCCEEDED(getType(&type, &qualifier)) &&
         (type == APTTYPE_STA || type == APTTYPE_MAINSTA);
}

PIDLIST_ABSOLUTE WINAPI shBrowseForFolderA(LPBROWSEINFOA info) {
  if (!inApartment()) {
    return refuse("SHBrowseForFolderA without apartment-threaded COM on the thread",
                  CO_E_NOTINITIALIZED, PIDLIST_ABSOLUTE{});
  }
  return gReal.shBrowseForFolderA(info);
}

PIDLIST_ABSOLUTE WINAPI shBrowseForFolderW(LPBROWSEINFOW info) {
  if (!inApartment()) {
    return refuse("SHBrowseForFolderW without apartment-threaded COM on the thread",
                  CO_E_NOTINITIALIZED, PIDLIST_ABSOLUTE{});
  }
  return gReal.shBrowseForFolderW(info);
}

// ---- Paths ---------------------------------------------------------------------------------

std::wstring widened(LPCSTR path) {
  wchar_t wide[4 * MAX_PATH] = L"";
  gReal.multiByteToWideChar(CP_ACP, 0, path, -1, wide, 4 * MAX_PATH);
  return wide;
}

bool hasLongPathPrefix(const std::wstring& path) {
  return path.rfind(L"\\\\?\\", 0) == 0;
}

// The full path of `path` as the system forms it, or empty text where it cannot.
std::wstring fullPathOf(const std::wstring& path) {
  std::wstring full(32768, L'\0');
  const DWORD length = gReal.getFullPathNameW(path.c_str(), 32768, full.data(), nullptr);
  full.resize(length > 0 && length < 32768 ? length : 0);
  return full;
}

bool limited(const std::wstring& path, bool wideCall) {
  bool on;
  {
    const Locked locked;
    on = state().limits;
  }
  return on && !(wideCall && (hasLongPathPrefix(path) || longPathsEnabled()));
}

// Whether Windows would refuse `path` as a file's: its full path is MAX_PATH characters or more.
bool fileTooLong(const std::wstring& path, bool wideCall) {
  return limited(path, wideCall) && fullPathOf(path).size() >= MAX_PATH;
}

// The same for a current directory: more than MAX_PATH - 2 characters before its separator.
bool folderTooLong(const std::wstring& path, bool wideCall) {
  if (!limited(path, wideCall)) return false;
  std::wstring full = fullPathOf(path);
  if (!full.empty() && full.back() == L'\\') full.pop_back();
  return full.size() > MAX_PATH - 2;
}

std::wstring lastComponent(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

DWORD placeholderAttributes(const std::wstring& name) {
  const Locked locked;
  for (const Placeholder& placeholder : state().placeholders) {
    if (placeholder.name == name) return placeholder.attributes;
  }
  return 0;
}

void noteOpen(const std::wstring& path) {
  const std::wstring name = lastComponent(path);
  if (placeholderAttributes(name) != 0) record("recalled: " + utf8(name));
}

// The file whose main stream `path` names as NTFS reads "name::$DATA", or empty text.
std::wstring mainStreamOf(const std::wstring& path) {
  constexpr wchar_t kMainStream[] = L"::$DATA";
  constexpr std::size_t kLength = sizeof kMainStream / sizeof kMainStream[0] - 1;
  if (path.size() <= kLength || _wcsicmp(path.c_str() + path.size() - kLength, kMainStream) != 0) {
    return {};
  }
  return path.substr(0, path.size() - kLength);
}

// Records the call where opens are watched. Without the quality of service, or with a level
// above anonymous, a pipe's server may identify or impersonate the caller.
void noteCreate(const std::wstring& path, DWORD flags) {
  {
    const Locked locked;
    if (!state().opens) return;
  }
  record("open: " + utf8(path));
  constexpr DWORD kLevels =
      SECURITY_ANONYMOUS | SECURITY_IDENTIFICATION | SECURITY_IMPERSONATION | SECURITY_DELEGATION;
  if ((flags & SECURITY_SQOS_PRESENT) == 0 || (flags & kLevels) != SECURITY_ANONYMOUS) {
    record("impersonable: " + utf8(path));
  }
}

HANDLE createFile(const std::wstring& path, DWORD access, DWORD share,
                  LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                  HANDLE templateFile) {
  noteCreate(path, flags);
  const std::wstring file = mainStreamOf(path);
  if (file.empty()) {
    return gReal.createFileW(path.c_str(), access, share, security, disposition, flags,
                             templateFile);
  }
  const HANDLE opened =
      gReal.createFileW(file.c_str(), access, share, security, disposition, flags, templateFile);
  if (opened != INVALID_HANDLE_VALUE) record("stream: " + utf8(lastComponent(path)));
  return opened;
}

HANDLE WINAPI createFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile) {
  const std::wstring wide = widened(path);
  if (fileTooLong(wide, false)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE file = createFile(wide, access, share, security, disposition, flags, templateFile);
  if (file != INVALID_HANDLE_VALUE) noteOpen(wide);
  return file;
}

HANDLE WINAPI createFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile) {
  if (fileTooLong(path, true)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE file = createFile(path, access, share, security, disposition, flags, templateFile);
  if (file != INVALID_HANDLE_VALUE) noteOpen(path);
  return file;
}

BOOL WINAPI moveFileA(LPCSTR from, LPCSTR to) {
  if (fileTooLong(widened(from), false) || fileTooLong(widened(to), false)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  return gReal.moveFileA(from, to);
}

BOOL WINAPI moveFileW(LPCWSTR from, LPCWSTR to) {
  if (fileTooLong(from, true) || fileTooLong(to, true)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  return gReal.moveFileW(from, to);
}

BOOL WINAPI setCurrentDirectoryA(LPCSTR path) {
  if (folderTooLong(widened(path), false)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  return gReal.setCurrentDirectoryA(path);
}

BOOL WINAPI setCurrentDirectoryW(LPCWSTR path) {
  if (folderTooLong(path, true)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  return gReal.setCurrentDirectoryW(path);
}

DWORD WINAPI getFileAttributesA(LPCSTR path) {
  const std::wstring wide = widened(path);
  if (fileTooLong(wide, false)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_FILE_ATTRIBUTES;
  }
  const DWORD attributes = gReal.getFileAttributesA(path);
  return attributes == INVALID_FILE_ATTRIBUTES
             ? attributes
             : attributes | placeholderAttributes(lastComponent(wide));
}

DWORD WINAPI getFileAttributesW(LPCWSTR path) {
  if (fileTooLong(path, true)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_FILE_ATTRIBUTES;
  }
  const DWORD attributes = gReal.getFileAttributesW(path);
  return attributes == INVALID_FILE_ATTRIBUTES
             ? attributes
             : attributes | placeholderAttributes(lastComponent(path));
}

void markA(WIN32_FIND_DATAA* found) {
  found->dwFileAttributes |= placeholderAttributes(widened(found->cFileName));
}

void markW(WIN32_FIND_DATAW* found) {
  found->dwFileAttributes |= placeholderAttributes(found->cFileName);
}

HANDLE WINAPI findFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA found) {
  if (fileTooLong(widened(pattern), false)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE search = gReal.findFirstFileA(pattern, found);
  if (search != INVALID_HANDLE_VALUE) markA(found);
  return search;
}

HANDLE WINAPI findFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
  if (fileTooLong(pattern, true)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE search = gReal.findFirstFileW(pattern, found);
  if (search != INVALID_HANDLE_VALUE) markW(found);
  return search;
}

BOOL WINAPI findNextFileA(HANDLE search, LPWIN32_FIND_DATAA found) {
  const BOOL more = gReal.findNextFileA(search, found);
  if (more) markA(found);
  return more;
}

BOOL WINAPI findNextFileW(HANDLE search, LPWIN32_FIND_DATAW found) {
  const BOOL more = gReal.findNextFileW(search, found);
  if (more) markW(found);
  return more;
}

// ---- Installing ------------------------------------------------------------------------------

struct Hook {
  const char* name;
  void* replacement;
  const void* real;
};

// Points each import slot of `module` that names a hooked call at its replacement.
void patchImports(HMODULE module, const Hook* hooks, std::size_t count) {
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return;
  for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       import->Name != 0; ++import) {
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        base + (import->OriginalFirstThunk != 0 ? import->OriginalFirstThunk : import->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      for (std::size_t i = 0; i < count; ++i) {
        if (hooks[i].real == nullptr ||
            std::strcmp(reinterpret_cast<const char*>(byName->Name), hooks[i].name) != 0) {
          continue;
        }
        DWORD previous = 0;
        VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &previous);
        slots->u1.Function = reinterpret_cast<DWORD_PTR>(hooks[i].replacement);
        VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, previous, &previous);
      }
    }
  }
}

}  // namespace

void install(HMODULE module, bool limits) {
  findTheRealCalls();
  enforceLimits(limits);
  const Hook hooks[] = {
      {"MultiByteToWideChar", reinterpret_cast<void*>(multiByteToWideChar),
       reinterpret_cast<const void*>(gReal.multiByteToWideChar)},
      {"WideCharToMultiByte", reinterpret_cast<void*>(wideCharToMultiByte),
       reinterpret_cast<const void*>(gReal.wideCharToMultiByte)},
      {"CreateFileA", reinterpret_cast<void*>(createFileA),
       reinterpret_cast<const void*>(gReal.createFileA)},
      {"CreateFileW", reinterpret_cast<void*>(createFileW),
       reinterpret_cast<const void*>(gReal.createFileW)},
      {"MoveFileA", reinterpret_cast<void*>(moveFileA),
       reinterpret_cast<const void*>(gReal.moveFileA)},
      {"MoveFileW", reinterpret_cast<void*>(moveFileW),
       reinterpret_cast<const void*>(gReal.moveFileW)},
      {"SetCurrentDirectoryA", reinterpret_cast<void*>(setCurrentDirectoryA),
       reinterpret_cast<const void*>(gReal.setCurrentDirectoryA)},
      {"SetCurrentDirectoryW", reinterpret_cast<void*>(setCurrentDirectoryW),
       reinterpret_cast<const void*>(gReal.setCurrentDirectoryW)},
      {"GetFileAttributesA", reinterpret_cast<void*>(getFileAttributesA),
       reinterpret_cast<const void*>(gReal.getFileAttributesA)},
      {"GetFileAttributesW", reinterpret_cast<void*>(getFileAttributesW),
       reinterpret_cast<const void*>(gReal.getFileAttributesW)},
      {"FindFirstFileA", reinterpret_cast<void*>(findFirstFileA),
       reinterpret_cast<const void*>(gReal.findFirstFileA)},
      {"FindFirstFileW", reinterpret_cast<void*>(findFirstFileW),
       reinterpret_cast<const void*>(gReal.findFirstFileW)},
      {"FindNextFileA", reinterpret_cast<void*>(findNextFileA),
       reinterpret_cast<const void*>(gReal.findNextFileA)},
      {"FindNextFileW", reinterpret_cast<void*>(findNextFileW),
       reinterpret_cast<const void*>(gReal.findNextFileW)},
      {"SHBrowseForFolderA", reinterpret_cast<void*>(shBrowseForFolderA),
       reinterpret_cast<const void*>(gReal.shBrowseForFolderA)},
      {"SHBrowseForFolderW", reinterpret_cast<void*>(shBrowseForFolderW),
       reinterpret_cast<const void*>(gReal.shBrowseForFolderW)},
  };
  patchImports(module, hooks, sizeof hooks / sizeof hooks[0]);
}

bool enforceLimits(bool on) {
  const Locked locked;
  const bool before = state().limits;
  state().limits = on;
  return before;
}

bool longPathsEnabled() {
  wchar_t value[8] = L"";
  SIZE_T written = 0;
  const bool aware =
      QueryActCtxSettingsW(0, nullptr, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                           L"longPathAware", value, 8, &written) &&
      _wcsicmp(value, L"true") == 0;
  wchar_t system[4] = L"";
  const DWORD length = GetEnvironmentVariableW(L"DOVRIN_LONG_PATHS_ENABLED", system, 4);
  return aware && length == 1 && system[0] == L'1';
}

bool watchOpens(bool on) {
  const Locked locked;
  const bool before = state().opens;
  state().opens = on;
  return before;
}

void markNotOnTheMachine(const std::wstring& name, DWORD attributes) {
  const Locked locked;
  state().placeholders.push_back({name, attributes});
}

void forgetPlaceholders() {
  const Locked locked;
  state().placeholders.clear();
}

std::vector<std::string> takeEvents(const std::string& kind) {
  const Locked locked;
  std::vector<std::string> taken, left;
  for (std::string& event : state().events) {
    (event.rfind(kind, 0) == 0 ? taken : left).push_back(std::move(event));
  }
  state().events.swap(left);
  return taken;
}

void reportTo(const std::wstring& path) {
  const Locked locked;
  state().report = path;
}

}  // namespace dovrin::test::rules
