/*
 * Answers the tests' questions about Windows, and lists and removes folders with the wide Win32
 * calls on paths behind "\\?\". withoutNormalizing makes such a path, forEachEntryOf visits one
 * folder, and collect and removeBelow call themselves for each child folder but never enter a
 * reparse point. A folder that cannot be searched counts as empty.
 */
#include <windows.h>

#include "support/system.h"
#include "support/windows_rules_win32.h"

namespace dovrin::test {

const char* devicePath() {
  return "\\\\.\\NUL";
}

bool namesIgnoreCase() {
  return true;
}

bool shortFilesAreRead() {
  return true;
}

bool underWine() {
  // Wine's ntdll exports this function and that of Windows does not; ntdll is loaded in every
  // process, so its handle needs no LoadLibrary.
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

std::string multibyteCharacter() {
  switch (GetACP()) {
    case 932:
      return "\x82\xA0";
    case CP_UTF8:
      return "\xE3\x81\x82";
    default:
      return "";
  }
}

std::filesystem::path pathIn(const std::filesystem::path& folder, const std::string& name) {
  wchar_t wide[MAX_PATH] = L"";
  // The length -1 has the terminating null converted too; the name must fit in MAX_PATH units with
  // it.
  MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide, MAX_PATH);
  return folder / wide;
}

std::string rootOf(const std::string& path) {
  // Expects a full path that begins with a drive: "C:\work\a.txt" gives "C:\".
  return path.substr(0, 3);  // "C:\"
}

std::filesystem::path withoutNormalizing(const std::filesystem::path& path) {
  const std::wstring given = path.wstring();
  // A path that has the prefix already is returned unchanged, so applying this twice adds it once.
  // Any other is made absolute first, since Windows resolves no relative path behind the prefix.
  if (given.rfind(L"\\\\?\\", 0) == 0) return given;
  return L"\\\\?\\" + std::filesystem::absolute(path).wstring();
}

namespace {

// Calls `visit` for each entry of `folder` (a path behind "\\?\"), but "." and "..".
template <typename Visit>
void forEachEntryOf(const std::wstring& folder, Visit visit) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") visit(name, found.dwFileAttributes);
  } while (FindNextFileW(search, &found));
  // Closed before the caller removes the folder, which may stay while a search handle on it is
  // open.
  FindClose(search);
}

void collect(const std::wstring& folder, const std::wstring& relative,
             std::vector<Entry>& entries) {
  forEachEntryOf(folder, [&](const std::wstring& name, DWORD attributes) {
    const std::wstring path = folder + L"\\" + name;
    const std::wstring entryName = relative.empty() ? name : relative + L"/" + name;
    // A junction or a link to a folder carries both attributes, so the reparse point is tested
    // first; otherwise collect would descend into its target.
    const EntryKind kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::kLink
                           : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? EntryKind::kFolder
                                                                       : EntryKind::kFile;
    // The name as the tests have always spelled it: through the path's own conversion.
    entries.push_back({std::filesystem::path(entryName).generic_string(), path, kind});
    if (kind == EntryKind::kFolder) collect(path, entryName, entries);
  });
}

void removeBelow(const std::wstring& folder) {
  forEachEntryOf(folder, [&](const std::wstring& name, DWORD attributes) {
    const std::wstring path = folder + L"\\" + name;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);  // read-only ones too
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      removeBelow(path);
      RemoveDirectoryW(path.c_str());
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A link to a folder goes by RemoveDirectoryW, which removes the link and leaves its target;
      // DeleteFileW refuses it.
      RemoveDirectoryW(path.c_str());
    } else {
      DeleteFileW(path.c_str());
    }
  });
}

}  // namespace

std::vector<Entry> entriesBelow(const std::filesystem::path& folder) {
  std::vector<Entry> entries;
  collect(withoutNormalizing(folder).wstring(), L"", entries);
  return entries;
}

void removeTree(const std::filesystem::path& folder) {
  const std::wstring exact = withoutNormalizing(folder).wstring();
  removeBelow(exact);
  RemoveDirectoryW(exact.c_str());
}

void holdToTheSystemsRules() {
  // The limits of paths only where a test asks for them: the tests' own files may be longer.
  rules::install(GetModuleHandleW(nullptr), false);
}

std::vector<std::string> takeMisuses() {
  return rules::takeEvents("misuse: ");
}

}  // namespace dovrin::test
