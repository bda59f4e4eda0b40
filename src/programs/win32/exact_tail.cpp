#include "programs/win32/exact_tail.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/exact_spelling.h"
#include "runs/command_tail.h"
#include "runs/runs.h"

namespace dovrin {
namespace {

// Stands for a character the code page lacks while the line is split: no blank, quote or lead
// byte, so the split goes as it does over the UTF-16 line.
constexpr char kStandIn = '?';

constexpr char kNoFiles[] = " ";

}  // namespace

const char* exactCommandTail(const WCHAR* commandLine, const NameRules& rules, SpelledLine& line) {
  std::size_t length = 0;
  for (const WCHAR* at = commandLine; *at != 0;) {
    const int units = IS_HIGH_SURROGATE(at[0]) && IS_LOW_SURROGATE(at[1]) ? 2 : 1;
    char bytes[8];
    int count = platform::spellExactly(at, units, bytes, sizeof bytes);
    const bool exact = count > 0;
    if (!exact) {
      bytes[0] = kStandIn;
      count = 1;
    }
    if (length + static_cast<std::size_t>(count) >= kSpelledLineSize) return kNoFiles;
    for (int i = 0; i < count; ++i, ++length) {
      line.text[length] = bytes[i];
      line.inexact[length] = !exact;
    }
    at += units;
  }
  line.text[length] = '\0';

  // No character but a blank, quote or line feed is spelled with one of their bytes (second
  // bytes of double-byte characters begin at 0x40), so the tokens are those of the UTF-16
  // line, each one the bytes from where the search for it begins to where the next begins.
  char* const tail = line.text + (commandTail(line.text, rules) - line.text);
  char token[platform::kFullPathSize];  // only where each token ends is wanted
  char* cursor = tail;
  while (const char* next = nextToken(cursor, token, sizeof token)) {
    const auto from = static_cast<std::size_t>(cursor - line.text);
    const auto to = static_cast<std::size_t>(next - line.text);
    if (std::find(line.inexact + from, line.inexact + to, true) != line.inexact + to) {
      std::memset(cursor, ' ', to - from);
    }
    cursor = line.text + to;
  }
  return tail;
}

}  // namespace dovrin
