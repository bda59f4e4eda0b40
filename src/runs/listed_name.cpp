#include "runs/listed_name.h"

#include <cstring>

namespace dovrin {
namespace {

// What a system refuses in one file name, selected by its separator.
struct NameLimits {
  char separator;
  unsigned char lowestByte;  // bytes below it are control codes the system refuses
  const char* refused;       // path syntax and wildcards
  const char* refusedLast;   // what the file calls strip from the end of a name
  bool wholeCharacters;      // a lead byte must come with its second byte
};

constexpr NameLimits kNameLimits[] = {
    {'\\', 0x20, "\\/:*?\"<>|", ". ", true},
    {'/', 0x01, "/", "", false},  // the kernel takes every other byte as it stands
};

const NameLimits& limitsFor(char separator) {
  for (const NameLimits& limits : kNameLimits) {
    if (limits.separator == separator) return limits;
  }
  return kNameLimits[0];  // the strictest set for a system not in the table
}

}  // namespace

bool namesItsOwnEntry(const char* name, const NameRules& rules) {
  if (name[0] == '\0') return false;
  const NameLimits& limits = limitsFor(rules.separator);
  unsigned char last = 0;  // the last byte that stands as a character of its own
  for (const auto* at = reinterpret_cast<const unsigned char*>(name); *at != 0; ++at) {
    // No second byte lies below 0x40, so every byte of the refused sets but '\' and '|' is a
    // character of its own wherever it stands.
    if (rules.leadByte[*at] && isSecondByte(at[1])) {
      ++at;  // the second byte belongs to the character, whatever its value
      last = 0;
      continue;
    }
    if (rules.leadByte[*at] && limits.wholeCharacters) return false;
    if (*at < limits.lowestByte || std::strchr(limits.refused, *at) != nullptr) return false;
    last = *at;
  }
  return last == 0 || std::strchr(limits.refusedLast, last) == nullptr;
}

}  // namespace dovrin
