// Per-user settings: named string values under HKEY_CURRENT_USER\Software\<maker>\<program>,
// or under a subkey of it named by a section.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace dovrin {

class ProfileStore {
 public:
  ProfileStore();
  ~ProfileStore() = default;  // no key is ever held open

  void setNames(const char* maker, const char* program);

  // The program's key (empty section) or its subkey `section`; created first when `access`
  // holds a bit of kKeyWrite. Gives 0 when there is none; the caller closes what it gets.
  platform::HKey openKey(const char* section, std::uint32_t access);
  void closeKey(platform::HKey key);

  // `result` (platform::kMaxValueSize bytes) receives the stored text, or `defaultText` (or
  // empty text) when the value is missing, does not fit, or is no string. Gives 1 when the key
  // was opened, otherwise 0.
  int readString(const char* section, const char* name, char* result, const char* defaultText);

  // Stores `text` with its terminating zero, creating the key when it is missing. Gives 1 when
  // the key was opened or created, otherwise 0.
  int writeString(const char* section, const char* name, const char* text);

 private:
  static constexpr std::size_t kNameSize = 256;     // a maker or program name
  static constexpr std::size_t kKeyPathSize = 512;  // a key path, a section appended

  platform::HKey rootKey;
  char makerName[kNameSize];
  char programName[kNameSize];
  char keyPath[kKeyPathSize];  // "Software\<maker>\<program>\", or empty while unnamed
};

}  // namespace dovrin
