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

// Whether `byte` can follow a lead byte as the second byte of its character. In every
// double-byte code page second bytes lie from 0x40 up (code page 932: 0x40-0x7E and 0x80-0xFC),
// and none is 0x7F or 0xFF; so no dot, separator, quote or terminator is ever one, and a lead
// byte before one is a character of its own.
constexpr bool isSecondByte(unsigned char byte) {
  return byte >= 0x40 && byte != 0x7F && byte != 0xFF;
}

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
