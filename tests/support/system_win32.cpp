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
  return GetACP() == 932 ? "\x82\xA0" : "";
}

std::string rootOf(const std::string& path) {
  return path.substr(0, 3);  // "C:\"
}

}  // namespace dovrin::test
