#include <windows.h>

#include "support/system.h"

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
  MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide, MAX_PATH);
  return folder / wide;
}

std::string rootOf(const std::string& path) {
  return path.substr(0, 3);  // "C:\"
}

}  // namespace dovrin::test
