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
  char streams;              // what opens a stream's name after a file's, or none
};

constexpr NameLimits kNameLimits[] = {
    {'\\', 0x20, "\\/:*?\"<>|", ". ", true, ':'},
    {'/', 0x01, "/", "", false, '\0'},  // the kernel takes every other byte as it stands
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

namespace {

// The length of the drive part that begins `path`: "C:", also behind the prefix "\\?\" or
// "\\.\" of the device paths; 0 for none.
std::size_t drivePart(const char* path) {
  const char* at = path;
  if ((std::strncmp(at, "\\\\?\\", 4) == 0 || std::strncmp(at, "\\\\.\\", 4) == 0)) at += 4;
  const auto letter = static_cast<unsigned char>(at[0] | 0x20);
  return letter >= 'a' && letter <= 'z' && at[1] == ':' ? static_cast<std::size_t>(at + 2 - path)
                                                        : 0;
}

// Whether the component [from, to) ends in what the file calls strip from it, "." and ".."
// apart.
bool endsBadly(const char* from, const char* to, const NameLimits& limits) {
  const auto length = static_cast<std::size_t>(to - from);
  if (length == 0 || (length <= 2 && std::strspn(from, ".") >= length)) return false;
  return std::strchr(limits.refusedLast, to[-1]) != nullptr;
}

}  // namespace

bool namesItsOwnPath(const char* path, const NameRules& rules) {
  const NameLimits& limits = limitsFor(rules.separator);
  if (limits.streams == '\0' && limits.refusedLast[0] == '\0') return true;
  const char* component = path + drivePart(path);
  for (const char* at = component;; ++at) {
    // Neither a dot, a space nor a colon is ever a second byte; a separator can be one.
    if (*at == '\0' || *at == rules.separator) {
      if (endsBadly(component, at, limits)) return false;
      if (*at == '\0') return true;
      component = at + 1;
    } else if (*at == limits.streams) {
      return false;
    } else if (rules.leadByte[static_cast<unsigned char>(*at)] &&
               isSecondByte(static_cast<unsigned char>(at[1]))) {
      ++at;
    }
  }
}

}  // namespace dovrin
