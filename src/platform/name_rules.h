// The two facts about names that the operating system fixes at start-up: the path separator
// and which bytes open a double-byte character in the active code page. Plain data, so the
// renaming rules can be exercised on any host under either set.
#pragma once

namespace dovrin {

struct NameRules {
  char separator;
  bool hasLeadBytes;  // a double-byte code page
  bool leadByte[256];
};

// Lead-byte ranges of code page 932 (Shift JIS), as pairs closed by a zero pair.
inline constexpr unsigned char kShiftJisLeadRanges[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};

// `leadRanges` holds inclusive [first, last] pairs closed by a zero pair, the form in which
// Windows reports them; null means a single-byte code page.
constexpr NameRules makeNameRules(char separator, const unsigned char* leadRanges) {
  NameRules rules{separator, false, {}};
  for (const unsigned char* range = leadRanges; range && (range[0] | range[1]); range += 2) {
    for (unsigned byte = range[0]; byte <= range[1]; ++byte) rules.leadByte[byte] = true;
    rules.hasLeadBytes = true;
  }
  return rules;
}

}  // namespace dovrin
