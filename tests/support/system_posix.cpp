#include <clocale>

#include "support/system.h"

namespace dovrin::test {

const char* devicePath() {
  return "/dev/null";
}

bool namesIgnoreCase() {
  return false;
}

bool shortFilesAreRead() {
  return false;
}

bool underWine() {
  return false;
}

std::string multibyteCharacter() {
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr ? "\xE3\x81\x82" : "";
}

std::filesystem::path pathIn(const std::filesystem::path& folder, const std::string& name) {
  return folder / name;
}

std::string rootOf(const std::string&) {
  return "/";
}

}  // namespace dovrin::test
