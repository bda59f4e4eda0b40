#pragma once

namespace dovrin::platform {

// The lead-byte ranges of a locale's character set (as nl_langinfo(CODESET) names it): those
// of code page 932 for Shift JIS, none for UTF-8 and the single-byte sets.
const unsigned char* leadRangesOf(const char* codeset);

}  // namespace dovrin::platform
