// Text built into a fixed buffer: it fits whole, or it says so and leaves what fitted before.
#include <gtest/gtest.h>

#include <string>

#include "base/bounded_text.h"

namespace dovrin {
namespace {

TEST(BoundedText, APieceFitsWholeOrNotAtAll) {
  const struct {
    const char* title;
    std::size_t size;  // of the buffer, the terminator included
    bool fits;
    const char* text;
  } cases[] = {
      {"room to spare", 16, true, "abc/def"},
      {"exactly fits", 8, true, "abc/def"},
      {"one over", 7, false, "abc/"},
      {"only the first piece", 4, false, "abc"},
      {"the first piece one over", 3, false, ""},
      {"no room for a terminator", 0, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    char buffer[32];
    std::string(sizeof buffer, '#').copy(buffer, sizeof buffer);
    BoundedText text(buffer, c.size);
    text.append("abc").append('/').append("defgh", 3);
    EXPECT_EQ(text.fits(), c.fits);
    if (c.text == nullptr) {
      EXPECT_EQ(buffer[0], '#');  // not a byte written
      continue;
    }
    EXPECT_STREQ(text.text(), c.text);
    EXPECT_EQ(text.length(), std::string(c.text).size());
    EXPECT_EQ(buffer[c.size], '#');  // nothing past the buffer
  }
}

TEST(BoundedText, OnceItDoesNotFitLaterPiecesAreRefusedToo) {
  char buffer[6];
  BoundedText text(buffer);
  EXPECT_FALSE(text.append("toolong").append("ab").fits());
  EXPECT_STREQ(buffer, "");
}

TEST(BoundedText, EndWithAddsTheByteOnlyWhereTheTextDoesNotEndInIt) {
  const struct {
    const char* start;
    std::size_t size;
    bool fits;
    const char* text;
  } cases[] = {
      {"/home/me", 16, true, "/home/me/"},
      {"/home/me/", 16, true, "/home/me/"},
      {"", 16, true, "/"},
      {"/home/me", 9, false, "/home/me"},    // one over
      {"/home/me/", 10, true, "/home/me/"},  // exactly fits, nothing added
  };
  for (const auto& c : cases) {
    char buffer[16];
    BoundedText text(buffer, c.size);
    EXPECT_EQ(text.append(c.start).endWith('/').fits(), c.fits) << c.start;
    EXPECT_STREQ(buffer, c.text) << c.start;
  }
  // The last byte counts, not the last character: ソ (0x83 0x5C) already ends in a backslash.
  char buffer[16];
  EXPECT_TRUE(BoundedText(buffer).append("C:\\\x83\x5C").endWith('\\').fits());
  EXPECT_STREQ(buffer, "C:\\\x83\x5C");
}

// A message's translation may reorder its values, and a broken one must neither read a value
// that is not there nor take a value for a pattern.
TEST(BoundedText, AppendFilledPutsTheValuesWhereThePatternSays) {
  const struct {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"renamed %s -> %s", "renamed 'a' -> '%s'"},
      {"%2$s <- %1$s", "'%s' <- 'a'"},
      {"%1$s, %1$s and %2$s", "'a', 'a' and '%s'"},
      {"100%% %s", "100% 'a'"},
      {"no values", "no values"},
      {"%s %s %s", "'a' '%s' "},         // a third value is not there: nothing stands for it
      {"%3$s|%0$s|%d|%", "|%0$s|%d|%"},  // nor for a value out of range; other '%' are kept
      {"%", "%"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char buffer[64];
    EXPECT_TRUE(BoundedText(buffer).appendFilled(c.pattern, {"'a'", "'%s'"}).fits()) << c.pattern;
    EXPECT_STREQ(buffer, c.text) << c.pattern;
  }
  char small[8];
  BoundedText text(small);
  EXPECT_FALSE(text.appendFilled("%s and %s", {"abc", "def"}).fits());
  EXPECT_STREQ(small, "abc");
}

}  // namespace
}  // namespace dovrin
