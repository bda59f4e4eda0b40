#include "shell/profile_store.h"

#include <cstring>

namespace dovrin {
namespace {

// Copies `text` when it fits `size` bytes with its terminator.
bool copyWhole(char* to, std::size_t size, const char* text) {
  const std::size_t length = std::strlen(text);
  if (length >= size) return false;
  std::memcpy(to, text, length + 1);
  return true;
}

}  // namespace

ProfileStore::ProfileStore()
    : rootKey(platform::kCurrentUser), makerName(), programName(), keyPath() {}

void ProfileStore::setNames(const char* maker, const char* program) {
  keyPath[0] = '\0';
  const std::size_t makerLength = std::strlen(maker), programLength = std::strlen(program);
  if (!copyWhole(makerName, sizeof makerName, maker) ||
      !copyWhole(programName, sizeof programName, program) ||
      9 + makerLength + 1 + programLength + 1 >= sizeof keyPath) {
    makerName[0] = programName[0] = '\0';
    return;  // names that do not fit address no key at all, rather than a wrong one
  }
  char* at = keyPath;
  std::memcpy(at, "Software\\", 9);
  at += 9;
  std::memcpy(at, maker, makerLength);
  at += makerLength;
  *at++ = '\\';
  std::memcpy(at, program, programLength);
  at += programLength;
  *at++ = '\\';
  *at = '\0';
}

platform::HKey ProfileStore::openKey(const char* section, std::uint32_t access) {
  const std::size_t length = std::strlen(keyPath);
  if (length == 0) return 0;
  char path[sizeof keyPath];
  std::memcpy(path, keyPath, length + 1);
  if (section[0] != '\0') {
    if (!copyWhole(path + length, sizeof path - length, section)) return 0;
  } else {
    path[length - 1] = '\0';  // the program's own key, without the trailing backslash
  }

  platform::HKey key = 0;
  if (platform::RegOpenKeyExA(rootKey, path, 0, access, &key) != platform::kErrorSuccess) {
    key = 0;
    if ((access & platform::kKeyWrite) != 0) platform::RegCreateKeyA(rootKey, path, &key);
  }
  return key;
}

void ProfileStore::closeKey(platform::HKey key) {
  platform::RegCloseKey(key);
}

int ProfileStore::readString(const char* section, const char* name, char* result,
                             const char* defaultText) {
  if (defaultText == nullptr || !copyWhole(result, platform::kMaxValueSize, defaultText)) {
    result[0] = '\0';
  }
  const platform::HKey key = openKey(section, platform::kKeyQueryValue);
  if (key == 0) return 0;

  // Into a buffer of its own: the system leaves the data undefined when it does not fit, and
  // only a whole string may replace the default.
  unsigned char data[platform::kMaxValueSize];
  std::uint32_t type = 0;
  std::uint32_t size = sizeof data;
  if (platform::RegQueryValueExA(key, name, nullptr, &type, data, &size) ==
          platform::kErrorSuccess &&
      type == platform::kRegSz && size <= sizeof data) {
    if (const auto* end = static_cast<const unsigned char*>(std::memchr(data, '\0', size))) {
      std::memcpy(result, data, static_cast<std::size_t>(end - data) + 1);
    }
  }
  closeKey(key);
  return 1;
}

int ProfileStore::writeString(const char* section, const char* name, const char* text) {
  const platform::HKey key = openKey(section, platform::kKeyWrite);
  if (key == 0) return 0;
  platform::RegSetValueExA(key, name, 0, platform::kRegSz,
                           reinterpret_cast<const unsigned char*>(text),
                           static_cast<std::uint32_t>(std::strlen(text) + 1));
  closeKey(key);
  return 1;
}

}  // namespace dovrin
