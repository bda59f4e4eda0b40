// Names that the active code page spells only by best fit or not at all reach the program as
// no name: an empty listed name, a full path that fails, a blanked token of the command tail.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/exact_spelling.h"
#include "programs/win32/exact_tail.h"
#include "runs/runs.h"
#include "support/test_support.h"

namespace dovrin {
namespace {

// Which of the two code pages the tests run under spell a name exactly; UTF-8, the program's
// code page on Windows 10 and later, spells them all.
struct Spelling {
  const wchar_t* name;
  bool in1252;
  bool in932;
};

constexpr Spelling kSpellings[] = {
    {L"plain.txt", true, true},
    {L"caf\u00e9.txt", true, false},                             // é: best fit e under 932
    {L"\u00a5.txt", true, false},                                // ¥: best fit '\' under 932
    {L"\u8868.txt", false, true},                                // 表
    {L"\uff53\uff45\uff43\uff52\uff45\uff54.txt", false, true},  // full-width "secret"
    {L"x\uff3c..\uff3cy", false, true},                          // full-width backslashes
    {L"\u0444\u0430\u0439\u043b.txt", false, true},              // Cyrillic
    {L"\u014caaaa.txt", false, false},                           // Ō: best fit O under 1252
    {L"\U0001F600.txt", false, false},                           // an emoji, "??" in both
};

bool spelledHere(const Spelling& s) {
  switch (GetACP()) {
    case CP_UTF8:
      return true;
    case 932:
      return s.in932;
    default:
      return s.in1252;
  }
}

// What the code page makes of the name; for a name it spells exactly, that is its spelling.
std::string ansi(const std::wstring& text) {
  char bytes[MAX_PATH * 2] = "";
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, bytes, sizeof bytes, nullptr, nullptr);
  return bytes;
}

// Each code page by its number, whichever is active.
TEST(SpellExactly, GivesTheBytesOfCharactersTheCodePageHasAndNothingForTheRest) {
  const struct {
    UINT codePage;
    std::wstring text;
    const char* bytes;  // null: no exact spelling
  } cases[] = {
      {1252, L"plain.txt", "plain.txt"},
      {1252, L"caf\u00e9 \u00a5", "caf\xe9 \xa5"},
      {1252, L"x\uff3cy", nullptr},    // best fit: a backslash
      {1252, L"\uff02", nullptr},      // best fit: a quote
      {1252, L"\u014csaka", nullptr},  // best fit: O
      {1252, L"\u3000", nullptr},      // best fit: a blank
      {1252, L"\u0444", nullptr},      // none: '?'
      {932, L"\u8868\u30bd", "\x95\x5c\x83\x5c"},
      {932, L"x\uff3cy\uff02", "x\x81\x5fy\xfa\x57"},
      {932, L"\u00a5", nullptr},  // best fit: a backslash
      {932, L"\u00e4", nullptr},  // best fit: a
      {932, L"\u00ac", nullptr},  // best fit: the full-width not sign
      {932, L"\U0001F600", nullptr},
      {CP_UTF8, L"\u00e9\U0001F600", "\xc3\xa9\xf0\x9f\x98\x80"},
      {CP_UTF8,
       L"a\xd800"
       L"b",
       nullptr},  // an unpaired surrogate
      {CP_UTF8, L"\xdc00", nullptr},
      // What stands in for bytes that could not be decoded is no spelling of them.
      {CP_UTF8, L"\xfffd.txt", nullptr},
      {CP_UTF8, L"a\xfffd", nullptr},
      {932, L"\xfffd", nullptr},
      {1252, L"\xfffd", nullptr},
      {1252, L"", ""},
  };
  for (const auto& c : cases) {
    char bytes[32];
    const int length = platform::spellExactly(c.codePage, c.text.data(),
                                              static_cast<int>(c.text.size()), bytes, sizeof bytes);
    if (c.bytes == nullptr) {
      EXPECT_EQ(length, -1) << c.codePage << " " << c.text.size();
    } else {
      EXPECT_EQ(std::string(bytes, length > 0 ? length : 0), c.bytes) << c.codePage;
    }
  }
}

TEST(SpellExactly, ASpellingThatDoesNotFitIsNone) {
  char bytes[8] = "garbage";
  EXPECT_EQ(platform::spellExactly(1252, L"abc", 3, bytes, 2), -1);
  EXPECT_FALSE(platform::spellExactly(L"abc", bytes, 3));
  EXPECT_STREQ(bytes, "");
  EXPECT_TRUE(platform::spellExactly(L"abc", bytes, 4));
  EXPECT_STREQ(bytes, "abc");
}

// Bytes of the code page back to UTF-16: only text the code page holds comes back.
TEST(ReadExactly, GivesTheTextOfBytesTheCodePageHoldsAndNothingForOthers) {
  const struct {
    const char* bytes;
    const wchar_t* in1252;  // null: no text
    const wchar_t* in932;
    const wchar_t* inUtf8;
  } cases[] = {
      {"plain.txt", L"plain.txt", L"plain.txt", L"plain.txt"},
      {"caf\xe9", L"caf\u00e9", nullptr, nullptr},  // a lead byte alone under 932
      {"\x95\x5c", L"\u2022\\", L"\u8868", nullptr},
      {"\xe8\xa1\xa8", L"\u00e8\u00a1\u00a8", L"\u9666\uff68", L"\u8868"},
      {"\xc3", L"\u00c3", L"\uff83", nullptr},  // UTF-8 that breaks off
      {"", L"", L"", L""},
  };
  for (const auto& c : cases) {
    const wchar_t* wanted = GetACP() == CP_UTF8 ? c.inUtf8 : (GetACP() == 932 ? c.in932 : c.in1252);
    wchar_t wide[16] = L"garbage";
    const bool read = platform::readExactly(c.bytes, wide, 16);
    EXPECT_EQ(read, wanted != nullptr) << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(std::wstring(wide), wanted != nullptr ? wanted : L"")
        << testing::PrintToString(std::string(c.bytes));
  }
  wchar_t small[3];
  EXPECT_FALSE(platform::readExactly("abc", small, 3));  // no room for the terminator
}

class ExactNames : public testing::Test {
 protected:
  void SetUp() override {
    const UINT page = GetACP();
    ASSERT_TRUE(page == 1252 || page == 932 || page == CP_UTF8) << page;
  }
  test::TempDir dir_;
};

TEST_F(ExactNames, AListedNameTheCodePageCannotSpellIsEmpty) {
  std::multimap<std::string, DWORD> expected;
  for (const Spelling& s : kSpellings) {
    test::writeFile(dir_.path() / s.name, "x");
    expected.emplace(spelledHere(s) ? ansi(s.name) : "", FILE_ATTRIBUTE_ARCHIVE);
  }
  std::multimap<std::string, DWORD> listed;
  platform::FindData entry;
  const platform::FindHandle search =
      platform::FindFirstFileA((dir_.path().string() + "\\*.*").c_str(), &entry);
  ASSERT_NE(search, nullptr);
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;  // "." and ".."
    listed.emplace(entry.cFileName, entry.dwFileAttributes);
  } while (platform::FindNextFileA(search, &entry) != 0);
  platform::FindClose(search);
  EXPECT_EQ(listed, expected);
}

// Neither 1252 nor 932 spells these names; UTF-8 does.
TEST_F(ExactNames, AWildcardsMatchHasANameOnlyWhereTheCodePageSpellsIt) {
  const struct {
    const char* pattern;
    const wchar_t* name;
  } cases[] = {{"?saka.txt", L"\u014csaka.txt"}, {"??.txt", L"\U0001F600.txt"}};
  for (const auto& c : cases) test::writeFile(dir_.path() / c.name, "x");
  for (const auto& c : cases) {
    platform::FindData entry;
    const platform::FindHandle search =
        platform::FindFirstFileA((dir_.path().string() + "\\" + c.pattern).c_str(), &entry);
    ASSERT_NE(search, nullptr) << c.pattern;
    EXPECT_EQ(std::string(entry.cFileName), GetACP() == CP_UTF8 ? ansi(c.name) : "") << c.pattern;
    platform::FindClose(search);
  }
}

// A relative name in such a folder: the 8-bit full path would carry the folder's best fit,
// whose backslashes and dots lead elsewhere.
TEST_F(ExactNames, AFullPathInAFolderTheCodePageCannotSpellFails) {
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  for (const Spelling& s : kSpellings) {
    const test::fs::path folder = dir_.path() / s.name;
    ASSERT_TRUE(test::fs::create_directory(folder));
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    char full[platform::kFullPathSize] = "";
    char* filePart = nullptr;
    const std::uint32_t length = platform::GetFullPathNameA("f.txt", sizeof full, full, &filePart);
    SetCurrentDirectoryW(saved);
    if (spelledHere(s)) {
      const std::string wanted = ansi(folder.wstring() + L"\\f.txt");
      EXPECT_EQ(std::string(full), wanted) << ansi(s.name);
      EXPECT_EQ(length, wanted.size()) << ansi(s.name);
      EXPECT_STREQ(filePart, "f.txt") << ansi(s.name);
    } else {
      EXPECT_EQ(length, 0u) << ansi(s.name);
    }
  }
}

// The tokens the core splits the tail into, the empty ones left out.
std::vector<std::string> tokensOf(const char* tail) {
  std::vector<std::string> tokens;
  char token[platform::kFullPathSize];
  for (const char* cursor = tail; (cursor = nextToken(cursor, token, sizeof token));) {
    if (token[0] != '\0') tokens.push_back(token);
  }
  return tokens;
}

struct Tail {
  const wchar_t* line;
  std::vector<std::wstring> in1252, in932, inUtf8;  // the tokens left
};

const Tail kTails[] = {
    {L"\"C:\\p\\dovrin.exe\" C:\\dl\\a.txt",
     {L"C:\\dl\\a.txt"},
     {L"C:\\dl\\a.txt"},
     {L"C:\\dl\\a.txt"}},
    // A traversal by best fit.
    {L"dovrin.exe \"C:\\dl\\x\uff3c..\uff3c..\uff3cv.dat\"",
     {},
     {L"C:\\dl\\x\uff3c..\uff3c..\uff3cv.dat"},
     {L"C:\\dl\\x\uff3c..\uff3c..\uff3cv.dat"}},
    {L"dovrin.exe C:\\dl\\x\u00a5..\u00a5..\u00a5v.dat",
     {L"C:\\dl\\x\u00a5..\u00a5..\u00a5v.dat"},
     {},
     {L"C:\\dl\\x\u00a5..\u00a5..\u00a5v.dat"}},
    // Full-width quotes would split the name into three, one a path elsewhere.
    {L"dovrin.exe \"C:\\dl\\q\uff02 \uff3a\uff1a\uff3cfar\uff3cv.dat \uff02.txt\" C:\\dl\\b.txt",
     {L"C:\\dl\\b.txt"},
     {L"C:\\dl\\q\uff02 \uff3a\uff1a\uff3cfar\uff3cv.dat \uff02.txt", L"C:\\dl\\b.txt"},
     {L"C:\\dl\\q\uff02 \uff3a\uff1a\uff3cfar\uff3cv.dat \uff02.txt", L"C:\\dl\\b.txt"}},
    // An ideographic space, a blank by best fit under 1252.
    {L"dovrin.exe C:\\dl\\a\u3000b.txt c.txt",
     {L"c.txt"},
     {L"C:\\dl\\a\u3000b.txt", L"c.txt"},
     {L"C:\\dl\\a\u3000b.txt", L"c.txt"}},
    // Question marks that would be wildcards. Not even UTF-8 spells an unpaired surrogate.
    {L"dovrin.exe \u0444\u0430\u0439\u043b.txt \u014csaka.txt \U0001F600.txt a\xd800.txt ok.txt",
     {L"ok.txt"},
     {L"\u0444\u0430\u0439\u043b.txt", L"ok.txt"},
     {L"\u0444\u0430\u0439\u043b.txt", L"\u014csaka.txt", L"\U0001F600.txt", L"ok.txt"}},
    // What follows a blanked token splits as before: glued to its closing quote, behind a
    // line feed, and a quote inside an unquoted token.
    {L"dovrin.exe \"\u014c x\"glued.txt \u014c\nnext.txt a\u014c\"b c\" d",
     {L"glued.txt", L"next.txt", L"c\"", L"d"},
     {L"glued.txt", L"next.txt", L"c\"", L"d"},
     {L"\u014c x", L"glued.txt", L"\u014c", L"next.txt", L"a\u014c\"b", L"c\"", L"d"}},
    {L"dovrin.exe \"\xdc00 x\"glued.txt \xdc00\nnext.txt a\xdc00\"b c\" d",
     {L"glued.txt", L"next.txt", L"c\"", L"d"},
     {L"glued.txt", L"next.txt", L"c\"", L"d"},
     {L"glued.txt", L"next.txt", L"c\"", L"d"}},
    // Between an unquoted token and one glued to its closing quote, which stay two.
    {L"dovrin.exe a.txt \"\u014c\"b.txt",
     {L"a.txt", L"b.txt"},
     {L"a.txt", L"b.txt"},
     {L"a.txt", L"\u014c", L"b.txt"}},
    // The program's own name, which the code page may not spell either.
    {L"\"C:\\\U0001F600\\dovrin.exe\" ok.txt", {L"ok.txt"}, {L"ok.txt"}, {L"ok.txt"}},
    {L"C:\\\U0001F600\\dovrin.exe ok.txt", {L"ok.txt"}, {L"ok.txt"}, {L"ok.txt"}},
    {L"C:\\\xd800\\dovrin.exe ok.txt", {L"ok.txt"}, {L"ok.txt"}, {L"ok.txt"}},
};

const std::vector<std::wstring>& tokensHere(const Tail& t) {
  switch (GetACP()) {
    case CP_UTF8:
      return t.inUtf8;
    case 932:
      return t.in932;
    default:
      return t.in1252;
  }
}

TEST_F(ExactNames, ATokenTheCodePageCannotSpellNamesNoFileAndTheRestSplitAsBefore) {
  auto line = std::make_unique<SpelledLine>();
  for (const Tail& t : kTails) {
    const char* tail = exactCommandTail(t.line, platform::nameRules(), *line);
    std::vector<std::string> wanted;
    for (const std::wstring& token : tokensHere(t)) {
      wanted.push_back(ansi(token));
    }
    EXPECT_EQ(tokensOf(tail), wanted) << ansi(t.line);
    EXPECT_NE(tail[0], '\0') << ansi(t.line);  // a command-line run, never the dialog
  }
}

TEST_F(ExactNames, AnEmptyTailStaysEmptyForTheDialog) {
  auto line = std::make_unique<SpelledLine>();
  for (const wchar_t* bare :
       {L"dovrin.exe", L"\"C:\\\u014c\\dovrin.exe\"  \t", L"\"\U0001F600\""}) {
    EXPECT_STREQ(exactCommandTail(bare, platform::nameRules(), *line), "") << ansi(bare);
  }
}

TEST_F(ExactNames, ALineLongerThanTheRoomNamesNoFile) {
  auto line = std::make_unique<SpelledLine>();
  const std::wstring tooLong = L"dovrin.exe a.txt " + std::wstring(kSpelledLineSize, L'a');
  const char* tail = exactCommandTail(tooLong.c_str(), platform::nameRules(), *line);
  EXPECT_NE(tail[0], '\0');
  EXPECT_TRUE(tokensOf(tail).empty());
}

}  // namespace
}  // namespace dovrin
