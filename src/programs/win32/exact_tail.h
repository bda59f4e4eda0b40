// The command tail taken from the UTF-16 command line rather than the 8-bit one. Windows gives
// the 8-bit line each character as the code page spells it, by best fit or as '?' where it
// lacks one (see exact_spelling.h), and in a dropped name that can make a traversal
// ("x＼..＼..＼victim.dat"), split the name into several, one of them a path elsewhere
// (full-width quotes), or make wildcards that stand for files nobody named.
#pragma once

#include <windows.h>

#include <cstddef>

#include "platform/name_rules.h"

namespace dovrin {

// Room for the longest command line, 32767 UTF-16 units, at up to three bytes each in UTF-8.
inline constexpr std::size_t kSpelledLineSize = 3 * 32768;

struct SpelledLine {
  char text[kSpelledLineSize];
  bool inexact[kSpelledLineSize];  // the byte stands for a character the code page lacks
};

// Spells `commandLine` into `line` and gives the command tail within it, split by the
// program's own rules (commandTail, nextToken). Each token the code page spells exactly stays
// as those bytes; every other one becomes blanks, its quotes and the blank or line feed that
// ends it included, so it names no file and the tokens around it split as before. A line
// that does not fit gives a blank tail: no file, and no dialog either.
const char* exactCommandTail(const WCHAR* commandLine, const NameRules& rules, SpelledLine& line);

}  // namespace dovrin
