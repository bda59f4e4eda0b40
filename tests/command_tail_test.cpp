// How the start-up finds the command tail within the whole command line.
#include <gtest/gtest.h>

#include <string>

#include "runs/command_tail.h"
#include "support/test_support.h"

namespace dovrin {
namespace {

TEST(CommandTail, FollowsTheProgramNameAndTheBlanksBehindIt) {
  const struct {
    const char* line;
    const char* tail;
  } cases[] = {
      {"dovrin.exe a.rar b.zip", "a.rar b.zip"},
      {"dovrin.exe", ""},
      {"dovrin.exe \t \r\n", ""},
      {"\"C:\\Program Files\\dovrin.exe\" a.rar", "a.rar"},
      {"\"C:\\Program Files\\dovrin.exe\"a.rar b", "a.rar b"},  // glued to the quote
      {"\"C:\\dovrin.exe\"", ""},
      {"\"C:\\never closed a.rar", ""},
      {"dovrin.exe\x01\x02\x1F\x20x", "x"},  // every byte from 0x01 to 0x20 is passed over
      {"dov\"rin.exe a", "a"},               // a quote inside an unquoted name is part of it
      {"C:\\\x83\x5C\\dovrin.exe a", "a"},   // bytes of 0x80 and up belong to the name
      {"dovrin.exe \"a b\"", "\"a b\""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(commandTail(c.line, test::kBackslash932), c.tail) << c.line;
  }
}

TEST(CommandTail, ALeadByteTakesTheQuoteAfterItAlong) {
  // 0x83 0x22 is no character of code page 932, but the walk pairs bytes all the same, so the
  // second quote is taken along and the name closes at the third.
  const std::string line = "\"C:\\\x83\"x\" tail";
  EXPECT_STREQ(commandTail(line.c_str(), test::kBackslash932), "tail");
  EXPECT_STREQ(commandTail(line.c_str(), test::kSlashSingleByte), "x\" tail");
  // A lead byte as the last byte of the line does not carry the walk past its end.
  EXPECT_STREQ(commandTail("\"abc\x83", test::kBackslash932), "");
}

}  // namespace
}  // namespace dovrin
