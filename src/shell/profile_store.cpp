#include "shell/profile_store.h"

#include <cstring>

#include "base/bounded_text.h"

namespace dovrin {

ProfileStore::ProfileStore()
    : rootKey(platform::kCurrentUser), makerName(), programName(), keyPath() {}

void ProfileStore::setNames(const char* maker, const char* program) {
  const bool fits = BoundedText(makerName).append(maker).fits() &&
                    BoundedText(programName).append(program).fits() &&
                    BoundedText(keyPath)
                        .append("Software\\")
                        .append(maker)
                        .append('\\')
                        .append(program)
                        .append('\\')
                        .fits();
  if (!fits) {  // names that do not fit address no key at all, rather than a wrong one
    makerName[0] = programName[0] = keyPath[0] = '\0';
  }
}

platform::HKey ProfileStore::openKey(const char* section, std::uint32_t access) {
  const std::size_t length = std::strlen(keyPath);
  if (length == 0) return 0;
  char path[kKeyPathSize];
  BoundedText key(path);
  if (section[0] != '\0') {
    key.append(keyPath).append(section);
  } else {
    key.append(keyPath, length - 1);  // the program's own key, without the trailing backslash
  }
  if (!key.fits()) return 0;

  platform::HKey opened = 0;
  if (platform::RegOpenKeyExA(rootKey, path, access, &opened) != platform::kErrorSuccess) {
    opened = 0;
    if ((access & platform::kKeyWrite) != 0) platform::RegCreateKeyA(rootKey, path, &opened);
  }
  return opened;
}

void ProfileStore::closeKey(platform::HKey key) {
  platform::RegCloseKey(key);
}

int ProfileStore::readString(const char* section, const char* name, char* result,
                             const char* defaultText) {
  // A default that does not fit leaves the result empty.
  BoundedText(result, platform::kMaxValueSize).append(defaultText != nullptr ? defaultText : "");
  const platform::HKey key = openKey(section, platform::kKeyQueryValue);
  if (key == 0) return 0;

  // Into a buffer of its own: the system leaves the data undefined when it does not fit, and
  // only a whole string may replace the default.
  unsigned char data[platform::kMaxValueSize];
  std::uint32_t type = 0;
  std::uint32_t size = sizeof data;
  if (platform::RegQueryValueExA(key, name, &type, data, &size) == platform::kErrorSuccess &&
      type == platform::kRegSz && size <= sizeof data) {
    if (const auto* end = static_cast<const unsigned char*>(std::memchr(data, '\0', size))) {
      BoundedText(result, platform::kMaxValueSize)
          .append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(end - data));
    }
  }
  closeKey(key);
  return 1;
}

int ProfileStore::writeString(const char* section, const char* name, const char* text) {
  const platform::HKey key = openKey(section, platform::kKeyWrite);
  if (key == 0) return 0;
  platform::RegSetValueExA(key, name, platform::kRegSz,
                           reinterpret_cast<const unsigned char*>(text),
                           static_cast<std::uint32_t>(std::strlen(text) + 1));
  closeKey(key);
  return 1;
}

}  // namespace dovrin
