// Where a path's file name and its last dot begin, under a set of name rules.
#pragma once

#include "platform/name_rules.h"

namespace dovrin {

// The byte after the path's last separator, or the start of the path when it has none.
const char* fileNamePart(const char* path, const NameRules& rules);

// The last dot of fileNamePart(path), or null when the file name has none.
const char* lastDot(const char* path, const NameRules& rules);

// Whether `at`, which lies in the text from `from` on (itself a character's start), starts a
// character rather than being the second byte of a double-byte one.
bool startsCharacter(const char* from, const char* at, const NameRules& rules);

}  // namespace dovrin
