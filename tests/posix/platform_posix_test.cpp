// What the POSIX side of the seam promises: the results the Win32 calls would give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/platform.h"
#include "platform/posix/codesets.h"
#include "runs/runs.h"
#include "support/entries_posix.h"
#include "support/test_support.h"

namespace dovrin::platform {
namespace {

using test::listenAt;
using test::Listing;
using test::OpenWatch;

// What the contract test cannot write for both systems: the POSIX root.
TEST(GetFullPathName, ResolvesDotsWithoutTheFileSystem) {
  test::TempDir dir;
  test::CurrentDirectory inside(dir.path());
  const std::string cwd = test::fs::current_path().string();
  const struct {
    const char* name;
    std::string path;
    const char* filePart;  // null: the path ends in a separator
  } cases[] = {
      {"a.txt", cwd + "/a.txt", "a.txt"},
      {"./a.txt", cwd + "/a.txt", "a.txt"},
      {"x/../a.txt", cwd + "/a.txt", "a.txt"},
      {"x//y/./z", cwd + "/x/y/z", "z"},
      {"sub/", cwd + "/sub/", nullptr},
      {"sub/.", cwd + "/sub", "sub"},
      {"/", "/", nullptr},
      {"/..", "/", nullptr},
      {"/../../etc/x", "/etc/x", "x"},
      {"//a//b/", "/a/b/", nullptr},
      {"/a/b/..", "/a", "a"},
  };
  for (const auto& c : cases) {
    char buffer[kFullPathSize];
    char* filePart = reinterpret_cast<char*>(1);
    const std::uint32_t length = GetFullPathNameA(c.name, sizeof buffer, buffer, &filePart);
    EXPECT_EQ(std::string(buffer), c.path) << c.name;
    EXPECT_EQ(length, c.path.size()) << c.name;
    if (c.filePart == nullptr) {
      EXPECT_EQ(filePart, nullptr) << c.name;
    } else {
      EXPECT_STREQ(filePart, c.filePart) << c.name;
    }
  }
}

// ".." after a link leads where the kernel's lookup leads: to the parent of the link's target,
// through links of links and relative targets; one whose link leads nowhere names nothing.
TEST(GetFullPathName, DotDotAfterALinkIsTheParentOfItsTarget) {
  test::TempDir dir;
  test::CurrentDirectory inside(dir.path());
  const std::string cwd = test::fs::current_path().string();
  test::fs::create_directories("real/sub/deeper");
  test::fs::create_symlink("real/sub", "link");
  test::fs::create_symlink("link", "linkToLink");
  test::fs::create_symlink(cwd + "/real/sub/deeper", "absolute");
  test::fs::create_symlink("nowhere", "dangling");
  const struct {
    const char* name;
    std::string path;  // "": no path
  } cases[] = {
      {"link/../x.txt", cwd + "/real/x.txt"},
      {"linkToLink/../x.txt", cwd + "/real/x.txt"},
      {"absolute/../../x.txt", cwd + "/real/x.txt"},
      {"link/deeper/../x.txt", cwd + "/link/x.txt"},  // a folder's parent, as written
      {"link/./../x.txt", cwd + "/real/x.txt"},
      {"link/x.txt", cwd + "/link/x.txt"},
      {cwd.c_str(), cwd},
      {"dangling/../x.txt", ""},
  };
  for (const auto& c : cases) {
    char buffer[kFullPathSize];
    char* filePart = nullptr;
    const std::uint32_t length = GetFullPathNameA(c.name, sizeof buffer, buffer, &filePart);
    EXPECT_EQ(length == 0 ? "" : std::string(buffer), c.path) << c.name;
  }
}

TEST(GetFullPathName, SaysWhenThePathDoesNotFit) {
  char buffer[16];
  char* filePart = nullptr;
  EXPECT_GE(GetFullPathNameA("/abcdefghijklmnop", sizeof buffer, buffer, &filePart), sizeof buffer);
  EXPECT_EQ(GetFullPathNameA("/abcdefghijklmn", sizeof buffer, buffer, &filePart), 15u);
  EXPECT_EQ(GetFullPathNameA("", sizeof buffer, buffer, &filePart), 0u);
}

std::set<std::string> matches(const std::string& pattern) {
  std::set<std::string> names;
  FindData entry;
  FindHandle search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == nullptr) return names;
  do names.insert(entry.cFileName);
  while (FindNextFileA(search, &entry) != 0);
  FindClose(search);
  return names;
}

// A folder of everything a Linux folder can hold besides files and folders, and links to it.
// With the parameter set it holds a device node too (the numbers of /dev/null), and a link to
// it: only root may make one.
class SpecialEntries : public testing::TestWithParam<bool> {
 protected:
  bool withDevice() const { return GetParam(); }

  void SetUp() override {
    if (withDevice()) {
      if (geteuid() != 0) GTEST_SKIP() << "needs root: mknod of a character device";
      ASSERT_EQ(mknod((dir_ / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
      test::fs::create_symlink("device", dir_.path() / "to-device");
    }
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    listener_ = listenAt(dir_ / "socket");
    ASSERT_GE(listener_, 0);
    test::fs::create_directory(dir_.path() / "folder");
    test::writeFile(dir_.path() / "file", "content");
    test::writeFile(dir_.path() / ".hidden", "content");
    for (const auto& [link, target] :
         std::initializer_list<std::pair<const char*, const char*>>{{"to-dev-null", "/dev/null"},
                                                                    {"to-fifo", "fifo"},
                                                                    {"to-socket", "socket"},
                                                                    {"to-folder", "folder"},
                                                                    {"to-file", "file"},
                                                                    {"dangling", "nowhere"},
                                                                    {"loop", "loop"}}) {
      test::fs::create_symlink(target, dir_.path() / link);
    }
  }
  void TearDown() override { close(listener_); }

  // The names that are neither files nor folders, nor links to them.
  std::set<std::string> others() const {
    std::set<std::string> names{"fifo", "socket", "to-dev-null", "to-fifo", "to-socket"};
    if (withDevice()) names.insert({"device", "to-device"});
    return names;
  }

  test::TempDir dir_;
  int listener_ = -1;
};

INSTANTIATE_TEST_SUITE_P(Anyone, SpecialEntries, testing::Values(false),
                         [](const auto&) { return std::string("WithoutADeviceNode"); });
INSTANTIATE_TEST_SUITE_P(AsRoot, SpecialEntries, testing::Values(true),
                         [](const auto&) { return std::string("WithADeviceNode"); });

TEST_P(SpecialEntries, OnlyARegularFileIsOpenedAndNothingElseEvenTried) {
  OpenWatch watch(dir_.path());
  for (const std::string& name : others()) {
    const HFile file = OpenFile((dir_ / name).c_str());
    EXPECT_EQ(file, kFileError) << name;
    if (file != kFileError) _lclose(file);
  }
  const struct {
    const char* name;
    bool opens;
  } cases[] = {
      {"file", true},      {"to-file", true}, {"folder", false},  {"to-folder", false},
      {"dangling", false}, {"loop", false},   {"missing", false},
  };
  for (const auto& c : cases) {
    const HFile file = OpenFile((dir_ / c.name).c_str());
    EXPECT_EQ(file != kFileError, c.opens) << c.name;
    if (file != kFileError) _lclose(file);
  }
  EXPECT_EQ(watch.openedNames(), (std::set<std::string>{"file"}));
}

TEST_P(SpecialEntries, AListingDeliversFilesFoldersAndLinksToThemOnly) {
  FindData entry;
  FindHandle search = FindFirstFileA((dir_ / "*").c_str(), &entry);
  ASSERT_NE(search, nullptr);
  std::set<std::pair<std::string, std::uint32_t>> seen;
  do seen.emplace(entry.cFileName, entry.dwFileAttributes);
  while (FindNextFileA(search, &entry) != 0);
  FindClose(search);
  const std::uint32_t hiddenFolder = kAttributeDirectory | kAttributeHidden;
  // A link whose target cannot be reached is an entry, which then cannot be opened.
  EXPECT_EQ(seen, (std::set<std::pair<std::string, std::uint32_t>>{
                      {".", hiddenFolder},
                      {"..", hiddenFolder},
                      {".hidden", kAttributeHidden},
                      {"dangling", 0},
                      {"file", 0},
                      {"folder", kAttributeDirectory},
                      {"loop", 0},
                      {"to-file", 0},
                      {"to-folder", kAttributeDirectory},
                  }));
  using Names = std::set<std::string>;
  for (const std::string& name : others()) {
    EXPECT_EQ(matches(dir_ / name), Names{}) << name;
  }
  EXPECT_EQ(matches("/dev/null"), Names{});
}

TEST_P(SpecialEntries, TheFolderScanOpensOnlyItsFiles) {
  test::writeFile(dir_.path() / "right.rar", test::headerOf(test::row("rar")));
  OpenWatch watch(dir_.path());
  {
    test::CurrentDirectory inside(dir_.path());
    scanFolder(dir_.path().c_str());
  }
  // "to-file" is opened as the file it leads to; hidden entries are not examined.
  EXPECT_EQ(watch.openedNames(), (std::set<std::string>{"file", "right.rar"}));
}

TEST(MoveFile, NeverReplacesAnExistingName) {
  test::TempDir dir;
  test::writeFile(dir.path() / "a", "one");
  test::writeFile(dir.path() / "b", "two");
  test::fs::create_directory(dir.path() / "d");
  test::fs::create_symlink("nowhere", dir.path() / "link");
  for (const char* target : {"b", "d", "link"}) {
    EXPECT_EQ(MoveFileA((dir / "a").c_str(), (dir / target).c_str()), 0) << target;
  }
  EXPECT_EQ(test::listing(dir.path()),
            (Listing{{"a", "one"}, {"b", "two"}, {"d", "<dir>"}, {"link", "<link>"}}));
  EXPECT_NE(MoveFileA((dir / "a").c_str(), (dir / "c").c_str()), 0);
  EXPECT_EQ(test::listing(dir.path()),
            (Listing{{"b", "two"}, {"c", "one"}, {"d", "<dir>"}, {"link", "<link>"}}));
}

TEST(Codesets, OnlyShiftJisHasLeadBytes) {
  for (const char* codeset : {"SHIFT_JIS", "sjis", "CP932", "WINDOWS-31J"}) {
    EXPECT_EQ(leadRangesOf(codeset), kShiftJisLeadRanges) << codeset;
  }
  for (const char* codeset : {"UTF-8", "ISO-8859-1", "ANSI_X3.4-1968", "EUC-JP", ""}) {
    EXPECT_EQ(leadRangesOf(codeset), nullptr) << codeset;
  }
  const NameRules rules = makeNameRules('/', kShiftJisLeadRanges);
  EXPECT_FALSE(rules.leadByte[0x80]);
  EXPECT_TRUE(rules.leadByte[0x81]);
  EXPECT_TRUE(rules.leadByte[0x9F]);
  EXPECT_FALSE(rules.leadByte[0xA0]);
  EXPECT_TRUE(rules.leadByte[0xE0]);
  EXPECT_TRUE(rules.leadByte[0xFC]);
  EXPECT_FALSE(rules.leadByte[0xFD]);
}

// Full paths below the current directory are taken from it, and only those: "/t/bc" does not
// lie below "/t/b".
TEST(FullPaths, NameTheSameFilesFromAnyCurrentDirectory) {
  test::TempDir dir;
  const std::string rar = test::headerOf(test::row("rar"));
  for (const char* folder : {"b", "bc", "b/c"}) test::fs::create_directories(dir.path() / folder);
  test::writeFile(dir.path() / "b" / "x.txt", rar);
  test::writeFile(dir.path() / "bc" / "x.txt", rar);
  test::writeFile(dir.path() / "b" / "c" / "x.txt", "plain text, no archive");
  test::CurrentDirectory inside(dir.path() / "b");
  for (const char* name : {"bc/x.txt", "b/x.txt"}) {
    EXPECT_EQ(checkFile((dir / name).c_str()), RepairOutcome::Renamed) << name;
  }
  EXPECT_EQ(test::listing(dir.path()), (Listing{{"b", "<dir>"},
                                                {"b/c", "<dir>"},
                                                {"b/c/x.txt", "plain text, no archive"},
                                                {"b/x.rar", rar},
                                                {"bc", "<dir>"},
                                                {"bc/x.rar", rar}}));
  EXPECT_EQ(GetFileAttributesA((dir / "bc").c_str()) & kAttributeDirectory, kAttributeDirectory);
}

TEST(Arguments, NamesThatATailCouldNotCarryArriveWhole) {
  test::TempDir dir;
  const std::string rar = test::headerOf(test::row("rar"));
  for (const char* name : {"a b.txt", "q\"uote.txt", "tab\tname.txt", "new\nline.txt"}) {
    test::writeFile(dir.path() / name, rar);
  }
  test::CurrentDirectory inside(dir.path());
  const char* arguments[] = {"a b.txt", "q\"uote.txt", "tab\tname.txt", "new\nline.txt"};
  runArguments(4, arguments);
  EXPECT_EQ(
      test::listing(dir.path()),
      (Listing{
          {"a b.rar", rar}, {"q\"uote.rar", rar}, {"tab\tname.rar", rar}, {"new\nline.rar", rar}}));
}

}  // namespace
}  // namespace dovrin::platform
