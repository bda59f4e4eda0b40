#pragma once

#include "platform/name_rules.h"

namespace dovrin {

// The command tail within a whole command line: what follows the program's name and the blank
// and control bytes (0x01 to 0x20) behind it. A quoted name runs to the next quote, stepping
// over double-byte characters; an unquoted one to the first byte at or below 0x20.
const char* commandTail(const char* commandLine, const NameRules& rules);

}  // namespace dovrin
