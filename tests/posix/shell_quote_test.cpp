// Names quoted as GNU ls --quoting-style=shell-escape-always quotes them, under a UTF-8 locale
// and under C. (tests/e2e/options.sh compares the program's lines with mv -v itself.)
#include "programs/posix/shell_quote.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace dovrin {
namespace {

std::string quoted(const std::string& name) {
  std::string out(quotedSize(name.size()), '\x7f');
  const std::size_t length = quoteForShell(name.c_str(), out.data());
  EXPECT_EQ(length, std::strlen(out.c_str())) << name;
  return out.substr(0, length);
}

class InLocale {
 public:
  explicit InLocale(const char* name) { ok_ = std::setlocale(LC_CTYPE, name) != nullptr; }
  ~InLocale() { std::setlocale(LC_CTYPE, "C"); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

TEST(QuoteForShell, AsLsQuotesThem) {
  const struct {
    const char* name;
    const char* utf8;
    const char* c;  // null: as under UTF-8
  } cases[] = {
      {"plain", "'plain'", nullptr},
      {"with space", "'with space'", nullptr},
      {"-dash", "'-dash'", nullptr},
      {"a$b`c\"d\\e", "'a$b`c\"d\\e'", nullptr},
      {"@", "'@'", nullptr},
      {"{", "'{'", nullptr},
      // Control bytes, by name where C has one.
      {"new\nline", "'new'$'\\n''line'", nullptr},
      {"tab\t", "'tab'$'\\t'", nullptr},
      {"\a\b\f\v\r", "''$'\\a\\b\\f\\v\\r'", nullptr},
      {"a\x01", "'a'$'\\001'", nullptr},
      {"\x1b[0m", "''$'\\033''[0m'", nullptr},
      {"del\x7f", "'del'$'\\177'", nullptr},
      // Bytes that are no character, and characters the locale cannot print.
      {"\xff\xfe.bin", "''$'\\377\\376''.bin'", nullptr},
      {"\xe6\x97", "''$'\\346\\227'", nullptr},
      {"\xe6\x97x", "''$'\\346\\227''x'", nullptr},
      {"\xc2\x85", "''$'\\302\\205'", nullptr},
      // Characters of UTF-8 stay as they are where the locale has them.
      {"h\xc3\xa9llo", "'h\xc3\xa9llo'", "'h'$'\\303\\251''llo'"},
      {"\xe6\x97\xa5\xe6\x9c\xac", "'\xe6\x97\xa5\xe6\x9c\xac'",
       "''$'\\346\\227\\245\\346\\234\\254'"},
      // A single quote: double quotes when nothing else in the name would change there.
      {"it's", "\"it's\"", nullptr},
      {"it's @", "\"it's @\"", nullptr},
      {"#it's", "\"#it's\"", nullptr},
      {"~it's", "\"~it's\"", nullptr},
      {"it's#", "'it'\\''s#'", nullptr},
      {"it's{", "'it'\\''s{'", nullptr},
      {"it's!", "'it'\\''s!'", nullptr},
      {"it's $5", "'it'\\''s $5'", nullptr},
      {"it's \xc3\xa9", "\"it's \xc3\xa9\"", "'it'\\''s '$'\\303\\251'"},
      // Here GNU ls 9.1 differs: it carries the open $'...' of its first pass into the second,
      // which gives '''it'\''s'$'\n' (a stray '') and, for the second, a form that pastes back
      // as another name ('\n'\'''$'\n').
      {"it's\n", "'it'\\''s'$'\\n'", nullptr},
      {"\n'\n", "''$'\\n'\\'''$'\\n'", nullptr},
  };

  {
    InLocale locale("C.UTF-8");
    ASSERT_TRUE(locale.ok());
    for (const auto& c : cases) EXPECT_EQ(quoted(c.name), c.utf8) << c.name;
  }
  InLocale locale("C");
  for (const auto& c : cases) EXPECT_EQ(quoted(c.name), c.c != nullptr ? c.c : c.utf8) << c.name;
}

// The room it asks for is enough for the costliest bytes, and the form stays on one line.
TEST(QuoteForShell, FitsInTheRoomItNames) {
  InLocale locale("C.UTF-8");
  ASSERT_TRUE(locale.ok());
  for (const std::string unit : {"\xff", "a\xff", "'\xff", "\n'", "a\n", "\xe6\x97"}) {
    std::string name;
    while (name.size() + unit.size() < 4096) name += unit;
    std::string out(quotedSize(name.size()) + 16, '#');
    const std::size_t length = quoteForShell(name.c_str(), out.data());
    EXPECT_LT(length, quotedSize(name.size())) << unit;
    EXPECT_EQ(out.substr(quotedSize(name.size())), std::string(16, '#')) << unit;
    EXPECT_EQ(out.find('\n'), std::string::npos) << unit;
  }
}

}  // namespace
}  // namespace dovrin
