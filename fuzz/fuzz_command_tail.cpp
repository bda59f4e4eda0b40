// commandTail over any command line, under both sets of name rules.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "runs/command_tail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const char* begin = line.c_str();
  const char* end = begin + std::strlen(begin);
  for (const dovrin::NameRules& rules : {dovrin::makeNameRules('\\', dovrin::kShiftJisLeadRanges),
                                         dovrin::makeNameRules('\\', nullptr)}) {
    const char* tail = dovrin::commandTail(begin, rules);
    FUZZ_CHECK(tail >= begin && tail <= end);
    const auto first = static_cast<unsigned char>(*tail);
    FUZZ_CHECK(first == 0 || first > 0x20);  // the tail never begins with a blank or control
    if (*begin != '"') {
      // Before it: the name, bytes above 0x20, then the blank and control bytes behind it.
      const char* at = begin;
      while (at<tail&& static_cast<unsigned char>(*at)> 0x20) ++at;
      while (at < tail && static_cast<unsigned char>(*at) <= 0x20) ++at;
      FUZZ_CHECK(at == tail);
    }
  }
  return 0;
}
