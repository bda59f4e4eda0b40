#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runs/runs.h"

namespace dovrin {
namespace {

std::vector<std::string> tokensOf(const char* tail, std::size_t capacity = 1024) {
  std::vector<std::string> tokens;
  std::vector<char> token(capacity + 1, '#');
  for (const char* cursor = tail; (cursor = nextToken(cursor, token.data(), capacity));) {
    tokens.emplace_back(token.data());
    EXPECT_EQ(token[capacity], '#') << "written past the storage";
  }
  return tokens;
}

using Tokens = std::vector<std::string>;

TEST(NextToken, SplitsTheTailAsTheTableSays) {
  const struct {
    const char* tail;
    Tokens tokens;
  } cases[] = {
      {"a.rar b.zip", {"a.rar", "b.zip"}},
      {"a.rar\tb.zip", {"a.rar", "b.zip"}},
      {"a.rar \t \t  b.zip", {"a.rar", "b.zip"}},
      {"a.rar\nb.zip", {"a.rar", "b.zip"}},
      {"\"C:\\My Files\\x.rar\" y.lzh", {"C:\\My Files\\x.rar", "y.lzh"}},
      {"a\"b c\"d", {"a\"b", "c\"d"}},
      {"\"a\"b", {"a", "b"}},
      {"\"a\nb\" c", {"a", "b\"", "c"}},
      {"\"abc", {"abc"}},
      {"\"\" a.rar", {"", "a.rar"}},
      {"a.rar   ", {"a.rar", ""}},
      {"\"\n", {""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\x01 b", {"a\r\x01", "b"}},
      // Second bytes of double-byte characters pass through, 0x5C among them.
      {"\x83\x5C\x95\x5C.rar \x82\xA0", {"\x83\x5C\x95\x5C.rar", "\x82\xA0"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tokensOf(c.tail), c.tokens) << '[' << c.tail << ']';
  }
}

TEST(NextToken, TheEndLeavesTheStorageUntouched) {
  char token[8] = "kept";
  EXPECT_EQ(nextToken("", token, sizeof token), nullptr);
  EXPECT_STREQ(token, "kept");
}

TEST(NextToken, ATokenThatDoesNotFitIsStoredEmpty) {
  EXPECT_EQ(tokensOf("abcd abcde \"abcdef\" ab", 5), (Tokens{"abcd", "", "", "ab"}));
}

}  // namespace
}  // namespace dovrin
