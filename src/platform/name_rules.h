// The facts about names that the operating system fixes at start-up: the path separator, which
// bytes open a double-byte character in the active code page, and how that code page spells
// the superscript digits that Windows reads in device names. Plain data, so the renaming rules
// can be exercised on any host under either set.
#pragma once

namespace dovrin {

struct NameRules {
  char separator;
  bool hasLeadBytes;  // a double-byte code page
  bool leadByte[256];
  // The superscript digits one, two and three as the code page spells them, each
  // zero-terminated; empty where it has no exact spelling of one. Windows reads "COM¹" to
  // "LPT³" as devices, as it reads "COM1" to "LPT9".
  char superscriptDigits[3][4];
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
// Windows reports them; null means a single-byte code page. `superscriptDigits`, where given,
// holds the three spellings (each of at most three bytes; longer ones are left empty).
constexpr NameRules makeNameRules(char separator, const unsigned char* leadRanges,
                                  const char* const* superscriptDigits = nullptr) {
  NameRules rules{separator, false, {}, {}};
  for (int digit = 0; superscriptDigits && digit < 3; ++digit) {
    const char* spelled = superscriptDigits[digit];
    int length = 0;
    while (spelled[length] != '\0' && length < 4) ++length;
    for (int i = 0; length < 4 && i < length; ++i) rules.superscriptDigits[digit][i] = spelled[i];
  }
  for (const unsigned char* range = leadRanges; range && (range[0] | range[1]); range += 2) {
    for (unsigned byte = range[0]; byte <= range[1]; ++byte) rules.leadByte[byte] = true;
    rules.hasLeadBytes = true;
  }
  return rules;
}

}  // namespace dovrin
