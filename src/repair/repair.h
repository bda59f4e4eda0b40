// Recognising a file's type from its first bytes and giving it the matching extension.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/name_rules.h"

namespace dovrin {

enum class RepairOutcome : int {
  Skipped = -1,   // a ".GetRight" download in progress, or a file that cannot be opened
  Unchanged = 0,  // nothing to do, or nothing that could be judged
  Renamed = 1,    // a rename was issued; whether it succeeded is not examined
};

// The type also names its parts as numbered volumes: "r" (either case) and two digits.
inline constexpr std::uint32_t kNumberedVolumes = 1;

struct FileSignature {
  const char* magic;      // compared over its own length; holds no zero byte
  const char* extension;  // lower case, without the dot, exactly kExtensionLength bytes
  std::uint32_t flags;
  std::uint32_t offset;  // position of `magic` in the header
};

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kExtensionLength = 3;

inline constexpr FileSignature kSignatures[] = {
    {"Rar!", "rar", kNumberedVolumes, 0},  // RAR marker block
    {"PK\x03\x04", "zip", 0, 0},           // ZIP local file header
    {"-lh", "lzh", 0, 2},                  // LHA method identifier
    {"\xFF\xFB\x90\x44", "mp3", 0, 0},     // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz
};

namespace detail {
constexpr std::size_t length(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}
constexpr bool wellFormed() {
  for (const FileSignature& row : kSignatures) {
    if (length(row.extension) != kExtensionLength || length(row.magic) == 0 ||
        row.offset + length(row.magic) > kHeaderSize) {
      return false;
    }
  }
  return true;
}
}  // namespace detail

static_assert(detail::wellFormed(), "a row of kSignatures breaks the rules its users rely on");

// Decides what tryRepair would do for `path` and one row under `rules`, without doing it. For
// `Renamed`, `newName` (room for platform::kMaxPath bytes) holds the name to rename to. A path,
// or a new name, that does not fit platform::kMaxPath bytes with its terminator names no file
// and gives `Unchanged`.
RepairOutcome planRepair(const char* path, const unsigned char* data, const char* magic,
                         const char* extension, std::uint32_t flags, const NameRules& rules,
                         char* newName);

// planRepair under the process's name rules, then the rename it asks for: at most one
// MoveFileA, whose result is ignored. `data` is the header from the row's offset on.
RepairOutcome tryRepair(const char* path, const unsigned char* data, const char* magic,
                        const char* extension, std::uint32_t flags);

// Reads the first kHeaderSize bytes of `path` and offers them to tryRepair with each row of
// kSignatures in turn, until one gives something other than `Unchanged`.
RepairOutcome checkFile(const char* path);

}  // namespace dovrin
