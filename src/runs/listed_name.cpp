#include "runs/listed_name.h"

#include <cstring>
#include <initializer_list>

namespace dovrin {
namespace {

// What a system refuses in one file name, selected by its separator.
struct NameLimits {
  char separator;
  const char* separators;    // every byte its file calls read as one
  unsigned char lowestByte;  // bytes below it are control codes the system refuses
  const char* refused;       // path syntax and wildcards
  const char* refusedLast;   // what the file calls strip from the end of a name
  bool wholeCharacters;      // a lead byte must come with its second byte
  char streams;              // what opens a stream's name after a file's, or none
  bool devices;              // whether reserved names and namespaces lead to devices
};

constexpr NameLimits kNameLimits[] = {
    {'\\', "\\/", 0x20, "\\/:*?\"<>|", ". ", true, ':', true},
    // The kernel takes every other byte as it stands.
    {'/', "/", 0x01, "/", "", false, '\0', false},
};

const NameLimits& limitsFor(char separator) {
  for (const NameLimits& limits : kNameLimits) {
    if (limits.separator == separator) return limits;
  }
  return kNameLimits[0];  // the strictest set for a system not in the table
}

bool isSeparator(char c, const NameLimits& limits) {
  return c != '\0' && std::strchr(limits.separators, c) != nullptr;
}

// Whether [from, to) is `word` (in capitals), its letters A to Z in either case.
bool isWord(const char* from, const char* to, const char* word) {
  for (; from != to; ++from, ++word) {
    const char upper = 'a' <= *from && *from <= 'z' ? static_cast<char>(*from - 'a' + 'A') : *from;
    if (*word == '\0' || upper != *word) return false;  // stops at the text's end too
  }
  return *word == '\0';
}

// Whether Windows reads the component [from, to) as a device rather than a file ("Naming
// Files, Paths, and Namespaces"): a reserved name, alone or before an extension, with the
// spaces before that dropped, as the file calls drop them ("NUL .txt" is NUL). CONIN$ and
// CONOUT$ open the console.
bool namesADevice(const char* from, const char* to, const NameRules& rules) {
  const char* end = from;
  while (end != to && *end != '.' && *end != ':') ++end;  // neither is ever a second byte
  while (end != from && end[-1] == ' ') --end;
  for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (isWord(from, end, name)) return true;
  }
  if (end - from < 4 || !(isWord(from, from + 3, "COM") || isWord(from, from + 3, "LPT"))) {
    return false;
  }
  const char* number = from + 3;
  if (end - number == 1 && '0' <= *number && *number <= '9') return true;
  for (const char* digit : rules.superscriptDigits) {
    const auto length = std::strlen(digit);
    if (length > 0 && static_cast<std::size_t>(end - number) == length &&
        std::memcmp(number, digit, length) == 0) {
      return true;
    }
  }
  return false;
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
  if (limits.devices && namesADevice(name, name + std::strlen(name), rules)) return false;
  return last == 0 || std::strchr(limits.refusedLast, last) == nullptr;
}

namespace {

bool isDriveLetter(char c) {
  return 'a' <= (c | 0x20) && (c | 0x20) <= 'z';
}

// Where the components of `path` begin, past its drive part ("C:", also behind the prefix
// "\\?\"); or null where the path leads out of the file systems on disks, into the device
// namespace: "\\.\" before anything, "\\?\" before anything but a drive ("\\?\C:\") or
// "UNC\", "\??\" (the object manager's own), and a share that is a server's pipes or
// mailslots ("\\server\pipe\name"). Windows reads '/' as '\\' in each of them.
const char* componentsOf(const char* path, const NameLimits& limits) {
  const auto sep = [&](const char* at) { return isSeparator(*at, limits); };
  const char* at = path;
  if (sep(at) && at[1] == '?' && at[2] == '?' && sep(at + 3)) return nullptr;
  if (!sep(at) || !sep(at + 1)) {
    return isDriveLetter(at[0]) && at[1] == ':' ? at + 2 : at;
  }
  at += 2;
  if ((at[0] == '.' || at[0] == '?') && (sep(at + 1) || at[1] == '\0')) {
    if (at[0] == '.' || at[1] == '\0') return nullptr;
    at += 2;
    if (isDriveLetter(at[0]) && at[1] == ':' && sep(at + 2)) return at + 2;
    if (!isWord(at, at + 3, "UNC") || !sep(at + 3)) return nullptr;
    at += 4;
  } else if (at[0] == '?' && at[1] == '?' && sep(at + 2)) {
    return nullptr;
  }
  // A UNC path: a server, then a share.
  const char* share = at;
  while (*share != '\0' && !sep(share)) ++share;
  if (*share == '\0') return at;
  const char* shareEnd = ++share;
  while (*shareEnd != '\0' && !sep(shareEnd)) ++shareEnd;
  if (isWord(share, shareEnd, "PIPE") || isWord(share, shareEnd, "MAILSLOT")) return nullptr;
  return at;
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
  if (!limits.devices && limits.streams == '\0' && limits.refusedLast[0] == '\0') return true;
  const char* component = componentsOf(path, limits);
  if (component == nullptr) return false;
  for (const char* at = component;; ++at) {
    // Neither a dot, a space, a colon nor '/' is ever a second byte; a backslash can be one.
    if (*at == '\0' || isSeparator(*at, limits)) {
      if (endsBadly(component, at, limits)) return false;
      if (limits.devices && namesADevice(component, at, rules)) return false;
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
