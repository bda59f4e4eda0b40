#include "platform/posix/codesets.h"

#include <strings.h>

#include "platform/name_rules.h"

namespace dovrin::platform {

const unsigned char* leadRangesOf(const char* codeset) {
  static constexpr const char* kShiftJisNames[] = {"SHIFT_JIS", "SHIFT-JIS",   "SJIS",
                                                   "CP932",     "WINDOWS-31J", "MS_KANJI"};
  if (codeset == nullptr) return nullptr;
  for (const char* name : kShiftJisNames) {
    if (strcasecmp(codeset, name) == 0) return kShiftJisLeadRanges;
  }
  return nullptr;
}

}  // namespace dovrin::platform
