// What the POSIX side of the seam promises: the results the Win32 calls would give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/platform.h"
#include "platform/posix/codesets.h"
#include "runs/runs.h"
#include "support/test_support.h"

namespace dovrin::platform {
namespace {

using test::Listing;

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

TEST(FindFirstFile, MatchesWildcardsByTheWindowsRules) {
  test::TempDir dir;
  for (const char* name : {"a.txt", "ab.txt", "noext", "A.TXT", ".dot"}) {
    test::writeFile(dir.path() / name, "x");
  }
  const std::string at = dir.path().string() + "/";
  using Names = std::set<std::string>;
  EXPECT_EQ(matches(at + "*.*"), (Names{".", "..", "a.txt", "ab.txt", "noext", "A.TXT", ".dot"}));
  EXPECT_EQ(matches(at + "*"), matches(at + "*.*"));
  EXPECT_EQ(matches(at + "?.txt"), (Names{"a.txt"}));
  EXPECT_EQ(matches(at + "a*"), (Names{"a.txt", "ab.txt"}));
  EXPECT_EQ(matches(at + "*e*t"), (Names{"noext"}));
  EXPECT_EQ(matches(at + "n*.*"), (Names{"noext"}));
  EXPECT_EQ(matches(at + "a.txt"), (Names{"a.txt"}));  // exact and case-sensitive
  EXPECT_EQ(matches(at + "A.txt"), Names{});
  EXPECT_EQ(matches(at + "missing*"), Names{});
  EXPECT_EQ(matches(at), Names{});
}

TEST(FindFirstFile, ReportsFoldersAndDotNamesAsWindowsWould) {
  test::TempDir dir;
  test::fs::create_directory(dir.path() / "sub");
  test::writeFile(dir.path() / ".hidden", "x");
  test::writeFile(dir.path() / "plain", "x");
  FindData entry;
  FindHandle search = FindFirstFileA((dir / "*").c_str(), &entry);
  ASSERT_NE(search, nullptr);
  std::set<std::pair<std::string, std::uint32_t>> seen;
  do seen.emplace(entry.cFileName, entry.dwFileAttributes);
  while (FindNextFileA(search, &entry) != 0);
  FindClose(search);
  const std::uint32_t hiddenFolder = kAttributeDirectory | kAttributeHidden;
  EXPECT_EQ(seen, (std::set<std::pair<std::string, std::uint32_t>>{{".", hiddenFolder},
                                                                   {"..", hiddenFolder},
                                                                   {".hidden", kAttributeHidden},
                                                                   {"plain", 0},
                                                                   {"sub", kAttributeDirectory}}));
}

// A listening socket at `path`, or -1.
int listenAt(const std::string& path) {
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  path.copy(address.sun_path, path.size());
  return bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? listener : -1;
}

TEST(OpenFile, NeverBlocksNorTakesABytePastWhatIsNoFile) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A writer that has put bytes into the FIFO for some other reader.
  const int writer = open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_EQ(write(writer, "secret", 6), 6);
  const int listener = listenAt(dir / "socket");
  ASSERT_GE(listener, 0);
  test::writeFile(dir.path() / "file", "content");

  EXPECT_EQ(OpenFile((dir / "socket").c_str()), kFileError);
  for (const std::string& path : {dir / "fifo", dir.path().string(), std::string("/dev/null")}) {
    const HFile file = OpenFile(path.c_str());
    ASSERT_NE(file, kFileError) << path;
    char buffer[32];
    std::uint32_t delivered = 99;
    ReadFile(file, buffer, sizeof buffer, &delivered);
    EXPECT_EQ(delivered, 0u) << path;
    _lclose(file);
  }
  char kept[16] = {};
  EXPECT_EQ(read(writer, kept, sizeof kept), 6);
  EXPECT_STREQ(kept, "secret");

  const HFile file = OpenFile((dir / "file").c_str());
  ASSERT_NE(file, kFileError);
  char buffer[32];
  std::uint32_t delivered = 99;
  EXPECT_NE(ReadFile(file, buffer, sizeof buffer, &delivered), 0);
  EXPECT_EQ(delivered, 7u);
  _lclose(file);
  close(writer);
  close(listener);
}

TEST(FindFirstFile, NeverDeliversFifosSocketsOrDevices) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int listener = listenAt(dir / "socket");
  ASSERT_GE(listener, 0);
  test::writeFile(dir.path() / "file", "x");
  test::fs::create_symlink("/dev/null", dir.path() / "link");
  using Names = std::set<std::string>;
  EXPECT_EQ(matches(dir / "*"), (Names{".", "..", "file", "link"}));
  EXPECT_EQ(matches(dir / "fifo"), Names{});
  EXPECT_EQ(matches(dir / "socket"), Names{});
  EXPECT_EQ(matches("/dev/null"), Names{});
  close(listener);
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
