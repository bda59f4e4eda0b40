// Names quoted for a POSIX shell, for the native program's messages: each stays on one line
// and can be pasted back as one word.
#pragma once

#include <cstddef>

namespace dovrin {

// Room the quoted form of a name of `length` bytes needs, its terminator included: at worst
// seven bytes for one ('$'\ooo), the two quotes, the terminator.
constexpr std::size_t quotedSize(std::size_t length) {
  return 7 * length + 3;
}

// Writes `name` into `out` (quotedSize(strlen(name)) bytes) in the form GNU ls gives it with
// --quoting-style=shell-escape-always, and mv -v: in single quotes; a single quote as '\'';
// control bytes, and bytes that are no printable character of the locale's character set
// (call setlocale first), as $'\n' or $'\377'; in double quotes instead when the name holds
// a single quote and nothing that double quotes would change. Gives the length written.
std::size_t quoteForShell(const char* name, char* out);

}  // namespace dovrin
