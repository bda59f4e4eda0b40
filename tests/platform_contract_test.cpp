// What every backend of the seam promises, one table per call, checked against the system the
// tests run on: natively against the POSIX layer, under Wine against the real Win32 calls.
// Paths are written with '/', which stands for the system's separator; a column of their own
// holds what the systems really do differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <set>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "support/system.h"
#include "support/test_support.h"

namespace dovrin::platform {
namespace {

using Names = std::set<std::string>;

// `path` with each '/' as the system's separator.
std::string native(std::string path) {
  std::replace(path.begin(), path.end(), '/', nameRules().separator);
  return path;
}

// ---- GetFullPathNameA ----------------------------------------------------------------------

struct FullPath {
  std::uint32_t length;
  std::string path;
  std::string filePart;  // "<none>" when the path ends in a separator
};

FullPath fullPathOf(const std::string& name, std::uint32_t size = kFullPathSize) {
  char buffer[kFullPathSize] = {};
  char* filePart = buffer;
  const std::uint32_t length = GetFullPathNameA(name.c_str(), size, buffer, &filePart);
  if (length == 0 || length >= size) return {length, "", ""};
  return {length, buffer, filePart != nullptr ? filePart : "<none>"};
}

class GetFullPathNameContract : public testing::Test {
 protected:
  test::TempDir dir_;
  test::CurrentDirectory inside_{dir_.path()};
  const std::string cwd_ = test::fs::current_path().string();
  const std::string sep_ = std::string(1, nameRules().separator);
};

TEST_F(GetFullPathNameContract, ResolvesDotsAsWrittenWithoutTheFileSystem) {
  const std::string folderName = cwd_.substr(cwd_.rfind(sep_) + 1);
  const std::string parent = cwd_.substr(0, cwd_.rfind(sep_));
  const struct {
    const char* name;
    std::string path;
    std::string filePart;
  } cases[] = {
      {"a.txt", cwd_ + sep_ + "a.txt", "a.txt"},
      {"./a.txt", cwd_ + sep_ + "a.txt", "a.txt"},
      {"missing/../a.txt", cwd_ + sep_ + "a.txt", "a.txt"},
      {"x//y/./z", native(cwd_ + "/x/y/z"), "z"},
      {"sub/", cwd_ + sep_ + "sub" + sep_, "<none>"},
      {"sub/.", cwd_ + sep_ + "sub", "sub"},
      {".", cwd_, folderName},
      {"..", parent, parent.substr(parent.rfind(sep_) + 1)},
  };
  for (const auto& c : cases) {
    const FullPath full = fullPathOf(native(c.name));
    EXPECT_EQ(full.path, c.path) << c.name;
    EXPECT_EQ(full.length, c.path.size()) << c.name;
    EXPECT_EQ(full.filePart, c.filePart) << c.name;
  }
}

TEST_F(GetFullPathNameContract, StopsAtTheRoot) {
  const std::string root = test::rootOf(cwd_);
  EXPECT_EQ(fullPathOf(root).path, root);
  EXPECT_EQ(fullPathOf(root).filePart, "<none>");
  EXPECT_EQ(fullPathOf(root + "..").path, root);
  EXPECT_EQ(fullPathOf(root + native("../a/b/../c")).path, root + "a" + sep_ + "c");
}

TEST_F(GetFullPathNameContract, SaysWhenThePathDoesNotFit) {
  const std::string full = cwd_ + sep_ + "abc";
  const auto size = static_cast<std::uint32_t>(full.size());
  EXPECT_EQ(fullPathOf("abc", size + 1).length, size);  // exactly fits
  EXPECT_GE(fullPathOf("abc", size).length, size);      // one over
  // Too long to be formed at all: failure (Windows) or the size it would need (POSIX).
  const std::uint32_t tooLong = fullPathOf(std::string(kFullPathSize, 'a')).length;
  EXPECT_TRUE(tooLong == 0 || tooLong >= kFullPathSize) << tooLong;
}

// ---- FindFirstFileA, FindNextFileA ---------------------------------------------------------

// Every name a search for `pattern` delivers, but the folder's own "." and "..".
Names matches(const std::string& pattern) {
  Names names;
  FindData entry;
  FindHandle search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == nullptr) return names;
  do {
    if (std::string(entry.cFileName) != "." && std::string(entry.cFileName) != "..") {
      names.insert(entry.cFileName);
    }
  } while (FindNextFileA(search, &entry) != 0);
  FindClose(search);
  return names;
}

class FindFirstFileContract : public testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& name : kNames) test::writeFile(dir_.path() / name, "x");
    if (!wide_.empty()) test::writeFile(test::pathIn(dir_.path(), wide_ + ".txt"), "x");
  }
  void TearDown() override { std::setlocale(LC_CTYPE, savedLocale_.c_str()); }

  // The names of a space-separated list; "あ" stands for the multibyte character, and a
  // name holding it is left out where the system cannot write it.
  Names names(const char* list) const {
    Names result;
    std::istringstream words(list);
    for (std::string word; words >> word;) {
      const std::size_t at = word.find("あ");
      if (at != std::string::npos) {
        if (wide_.empty()) continue;
        word.replace(at, std::string("あ").size(), wide_);
      }
      result.insert(word);
    }
    return result;
  }
  std::string in(const std::string& pattern) const { return dir_ / pattern; }

  const std::string savedLocale_ = std::setlocale(LC_CTYPE, nullptr);
  const std::string wide_ = test::multibyteCharacter();
  const std::set<std::string> kNames = {"a",       "ab",    "abc",      "a.txt", "ab.txt",
                                        "abc.txt", "noext", "x.tar.gz", ".dot",  "b.c.d"};
  test::TempDir dir_;
};

TEST_F(FindFirstFileContract, MatchesWildcardsByTheWindowsRules) {
  const char* all = "a ab abc a.txt ab.txt abc.txt noext x.tar.gz .dot b.c.d あ.txt";
  const struct {
    const char* pattern;
    const char* names;  // what Windows delivers
    const char* wine;   // where Wine's own rules deliver otherwise, or null
  } cases[] = {
      {"*", all, nullptr},
      {"*.*", all, nullptr},
      // A '*' before a dot stops short of the name's last dot; the dot at the end is dropped.
      {"*.", "a ab abc noext", all},
      {"ab*.", "ab abc", "ab ab.txt abc abc.txt"},
      {"*b.", "ab", nullptr},
      {"*.txt", "a.txt ab.txt abc.txt あ.txt", nullptr},
      {"*.tar.gz", "x.tar.gz", nullptr},
      {"*.gz", "x.tar.gz", nullptr},
      {"*.c", "", nullptr},
      {"*.t?t", "a.txt ab.txt abc.txt あ.txt", nullptr},
      // A plain '*' takes dots too.
      {"*a*", "a ab abc a.txt ab.txt abc.txt x.tar.gz", nullptr},
      {"a*t", "a.txt ab.txt abc.txt", nullptr},
      {"a*", "a ab abc a.txt ab.txt abc.txt", nullptr},
      {"*o*t", ".dot noext", nullptr},  // letters no 8.3 alias holds: its hash is hex
      {"n*.*", "noext", nullptr},
      // A dot before a wildcard also matches the end of a name without one.
      {"a.*", "a a.txt", nullptr},
      {"x.*", "x.tar.gz", nullptr},
      {"b.c.*", "b.c.d", nullptr},
      {".*", ".dot", nullptr},
      // '?' is one character of the character set, and before a dot or at the end also none.
      {"?", "a", nullptr},
      {"??", "a ab", "ab"},
      {"a?", "a ab", "ab"},
      {"a??", "a ab abc", "abc"},
      {"?.txt", "a.txt あ.txt", nullptr},
      {"??.txt", "a.txt ab.txt あ.txt", "ab.txt"},
      {"a?.txt", "a.txt ab.txt", "ab.txt"},
      {"a?c.txt", "abc.txt", nullptr},
      {"missing*", "", nullptr},
  };
  for (const auto& c : cases) {
    const char* expected = test::underWine() && c.wine != nullptr ? c.wine : c.names;
    EXPECT_EQ(matches(in(c.pattern)), names(expected)) << c.pattern;
  }
}

TEST_F(FindFirstFileContract, FindsANameWithoutWildcardsAsTheSystemStoresIt) {
  EXPECT_EQ(matches(in("ab.txt")), names("ab.txt"));
  EXPECT_EQ(matches(in("AB.TXT")), test::namesIgnoreCase() ? names("ab.txt") : Names{});
  EXPECT_EQ(matches(in("missing")), Names{});
  EXPECT_EQ(matches(in("")), Names{});  // a folder written with its separator
}

TEST_F(FindFirstFileContract, ListsTheFolderThePatternNamesAsWritten) {
  test::fs::create_directory(dir_.path() / "sub");
  test::writeFile(dir_.path() / "sub" / "inner.txt", "x");
  EXPECT_EQ(matches(in(native("sub/../a?c.txt"))), names("abc.txt"));
  EXPECT_EQ(matches(in(native("missing/../sub/*.txt"))), names("inner.txt"));
  // The listing includes the folder's own entries, as folders.
  FindData entry;
  FindHandle search = FindFirstFileA(in("*").c_str(), &entry);
  ASSERT_NE(search, nullptr);
  Names folders;
  do {
    if (entry.dwFileAttributes & kAttributeDirectory) folders.insert(entry.cFileName);
  } while (FindNextFileA(search, &entry) != 0);
  FindClose(search);
  EXPECT_EQ(folders, (Names{".", "..", "sub"}));
}

// ---- Files ------------------------------------------------------------------------------------

TEST(FileContract, MoveFileNeverReplacesAnExistingName) {
  test::TempDir dir;
  test::writeFile(dir.path() / "a", "one");
  test::writeFile(dir.path() / "b", "two");
  test::fs::create_directory(dir.path() / "d");
  for (const char* target : {"b", "d"}) {
    EXPECT_EQ(MoveFileA((dir / "a").c_str(), (dir / target).c_str()), 0) << target;
  }
  EXPECT_EQ(test::listing(dir.path()), (test::Listing{{"a", "one"}, {"b", "two"}, {"d", "<dir>"}}));
  EXPECT_NE(MoveFileA((dir / "a").c_str(), (dir / "c").c_str()), 0);
  EXPECT_EQ(test::listing(dir.path()), (test::Listing{{"b", "two"}, {"c", "one"}, {"d", "<dir>"}}));
}

TEST(FileContract, ReadFileReadsFromTheStartEachTime) {
  test::TempDir dir;
  test::writeFile(dir.path() / "file", "0123456789");
  const HFile file = OpenFile((dir / "file").c_str());
  ASSERT_NE(file, kFileError);
  for (int round = 0; round < 2; ++round) {
    char buffer[4] = {};
    std::uint32_t delivered = 0;
    EXPECT_NE(ReadFile(file, buffer, sizeof buffer, &delivered), 0);
    EXPECT_EQ(std::string(buffer, delivered), "0123") << round;
  }
  char buffer[32];
  std::uint32_t delivered = 0;
  EXPECT_NE(ReadFile(file, buffer, sizeof buffer, &delivered), 0);
  EXPECT_EQ(delivered, test::shortFilesAreRead() ? 10u : 0u);  // as much as there is, or none
  _lclose(file);
}

// A file shorter than the read but long enough to be judged gives what it holds, everywhere.
TEST(FileContract, ReadFileGivesAllOfAFileThatCanBeJudged) {
  test::TempDir dir;
  const std::string content(kShortestRead + 8, 'x');
  test::writeFile(dir.path() / "file", content);
  const HFile file = OpenFile((dir / "file").c_str());
  ASSERT_NE(file, kFileError);
  char buffer[4 * kShortestRead];
  std::uint32_t delivered = 0;
  EXPECT_NE(ReadFile(file, buffer, sizeof buffer, &delivered), 0);
  EXPECT_EQ(std::string(buffer, delivered), content);
  _lclose(file);
}

TEST(FileContract, OpenFileOpensFilesOnly) {
  test::TempDir dir;
  test::writeFile(dir.path() / "file", "x");
  test::fs::create_directory(dir.path() / "folder");
  const struct {
    std::string path;
    bool opens;
  } cases[] = {
      {dir / "file", true},
      {dir / "folder", false},
      {dir / "missing", false},
      {test::devicePath(), false},
  };
  for (const auto& c : cases) {
    const HFile file = OpenFile(c.path.c_str());
    EXPECT_EQ(file != kFileError, c.opens) << c.path;
    if (file != kFileError) _lclose(file);
  }
}

TEST(FileContract, GetFileAttributesTellsFilesFromFoldersAndNothing) {
  test::TempDir dir;
  test::writeFile(dir.path() / "file", "x");
  test::fs::create_directory(dir.path() / "folder");
  EXPECT_EQ(GetFileAttributesA((dir / "file").c_str()) & kAttributeDirectory, 0u);
  EXPECT_NE(GetFileAttributesA((dir / "folder").c_str()) & kAttributeDirectory, 0u);
  EXPECT_NE(GetFileAttributesA((dir / "folder").c_str()), kInvalidFileAttributes);
  EXPECT_EQ(GetFileAttributesA((dir / "missing").c_str()), kInvalidFileAttributes);
}

}  // namespace
}  // namespace dovrin::platform
