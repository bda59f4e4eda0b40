// Where a path's file name and its last dot begin, under the name rules fixed at start-up.
#pragma once

#include "platform/name_rules.h"

namespace dovrin {

// Fixes the rules for the rest of the process (start-up does this once; tests switch sets).
void useNameRules(const NameRules& rules);
const NameRules& nameRules();

// The byte after the path's last separator, or the start of the path when it has none.
const char* fileNamePart(const char* path);

// The last dot of fileNamePart(path), or null when the file name has none.
const char* lastDot(const char* path);

}  // namespace dovrin
