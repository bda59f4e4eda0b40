#include "repair/names.h"

#include <cstring>

namespace dovrin {
namespace {

// Whether the lead byte at `at` takes the byte after it along as its second byte.
bool takesSecondByte(const char* at, const NameRules& rules) {
  return rules.leadByte[static_cast<unsigned char>(*at)] &&
         isSecondByte(static_cast<unsigned char>(at[1]));
}

// Calls `found` for each occurrence of `wanted` that starts a character. A lead byte takes the
// byte after it along when that can be a second byte, so the second byte of a double-byte
// character (0x5C is one in code page 932) is never taken for a separator or a dot. It never
// takes a dot or a '/', which are second bytes in no code page: a name that ends in a lead
// byte keeps the dot put after it (the file is not renamed again when it is listed again), and
// a kernel that splits paths at every '/' sees the same folder as the rules (a UTF-8 folder
// name can end in a lead byte).
template <typename Found>
void forEachCharacter(const char* from, char wanted, const NameRules& rules, Found found) {
  for (const char* at = from; *at != '\0'; ++at) {
    if (*at == wanted) {
      found(at);
    } else if (takesSecondByte(at, rules)) {
      ++at;
    }
  }
}

}  // namespace

const char* fileNamePart(const char* path, const NameRules& rules) {
  if (!rules.hasLeadBytes) {  // every byte is a character
    const char* separator = std::strrchr(path, rules.separator);
    return separator != nullptr ? separator + 1 : path;
  }
  const char* name = path;
  forEachCharacter(path, rules.separator, rules, [&](const char* at) { name = at + 1; });
  return name;
}

const char* lastDot(const char* path, const NameRules& rules) {
  if (!rules.hasLeadBytes) return std::strrchr(fileNamePart(path, rules), '.');
  const char* dot = nullptr;
  forEachCharacter(fileNamePart(path, rules), '.', rules, [&](const char* at) { dot = at; });
  return dot;
}

bool startsCharacter(const char* from, const char* at, const NameRules& rules) {
  if (!rules.hasLeadBytes) return true;
  const char* character = from;
  while (character < at && *character != '\0') {
    character += takesSecondByte(character, rules) ? 2 : 1;
  }
  return character == at;
}

}  // namespace dovrin
