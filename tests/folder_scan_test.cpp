// One pass over a real folder: plain files only, each by its bare name.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "runs/runs.h"
#include "support/test_support.h"

namespace dovrin {
namespace {

using test::headerOf;
using test::Listing;
using test::row;

class FolderScan : public testing::Test {
 protected:
  void TearDown() override {
    // The scan leaves the folder current; step out so it can be removed.
    platform::SetCurrentDirectoryA(test::fs::temp_directory_path().string().c_str());
  }
  std::string folder() const { return dir_.path().string() + platform::nameRules().separator; }

  test::TempDir dir_;
  const std::string rar_ = headerOf(row("rar"));
  const std::string zip_ = headerOf(row("zip"));
};

TEST_F(FolderScan, ExaminesEveryPlainFileByItsBareName) {
  const test::fs::path at = dir_.path();
  test::fs::create_directory(at / "sub");
  test::writeFile(at / "sub" / "inner.txt", rar_);
  test::writeFile(at / ".hidden.txt", rar_);
  test::writeFile(at / "ro.txt", zip_);
  test::fs::permissions(at / "ro.txt", test::fs::perms::owner_read | test::fs::perms::group_read);
  test::writeFile(at / "xrar.txt", rar_);
  test::writeFile(at / "xxrar.txt", rar_);
  test::writeFile(at / "keep.GetRight", rar_);
  test::writeFile(at / "short.txt", headerOf(row("rar"), 31));
  test::writeFile(at / "download", zip_);

  scanFolder(folder().c_str());

  EXPECT_EQ(test::listing(at), (Listing{
                                   {".hidden.txt", rar_},
                                   {"download.zip", zip_},
                                   {"keep.GetRight", rar_},
                                   {"ro.zip", zip_},
                                   {"short.txt", headerOf(row("rar"), 31)},
                                   {"sub", "<dir>"},
                                   {"sub/inner.txt", rar_},
                                   {"xrar.rar", rar_},
                                   {"xx.rar", rar_},
                               }));
}

// What the Windows program passes over is an ordinary name where '/' alone separates.
TEST_F(FolderScan, NamesThatOnlyWindowsRefusesAreRepairedUnderTheSlash) {
  if (platform::nameRules().separator != '/')
    GTEST_SKIP() << "the Win32 calls cannot make these names";
  const struct {
    const char* name;
    const char* after;
  } cases[] = {
      {"x\\..\\..\\victim.txt", "x\\..\\..\\victim.zip"},
      {"c:probe.dat", "c:probe.zip"},
      {"q?x", "q?x.zip"},
      {"ctl\x01x.txt", "ctl\x01x.zip"},
      {"trail ", "trail .zip"},
      {"good.zip.", "good..zip"},
  };
  Listing expected;
  for (const auto& c : cases) {
    test::writeFile(dir_.path() / c.name, zip_);
    expected[c.after] = zip_;
  }
  scanFolder(folder().c_str());
  EXPECT_EQ(test::listing(dir_.path()), expected);
}

TEST_F(FolderScan, TakesAFolderWithoutItsTrailingSeparatorToo) {
  test::writeFile(dir_.path() / "foo.txt", zip_);
  scanFolder(dir_.path().string().c_str());
  EXPECT_EQ(test::listing(dir_.path()), (Listing{{"foo.zip", zip_}}));
}

TEST_F(FolderScan, FoldersAloneGiveNothingToDo) {
  test::fs::create_directories(dir_.path() / "a.txt" / "b.txt");
  scanFolder(folder().c_str());
  EXPECT_EQ(test::listing(dir_.path()), (Listing{{"a.txt", "<dir>"}, {"a.txt/b.txt", "<dir>"}}));
}

TEST_F(FolderScan, AFolderThatIsGoneLeavesTheCurrentDirectoryAndItsFiles) {
  test::TempDir current;
  test::writeFile(current.path() / "foo.txt", zip_);
  test::CurrentDirectory inside(current.path());
  scanFolder((dir_ / "gone").c_str());
  EXPECT_EQ(test::fs::current_path(), current.path());
  EXPECT_EQ(test::listing(current.path()), (Listing{{"foo.txt", zip_}}));
}

// The dialog gives folders of up to 259 characters; with "\*.*" behind them, those from 256 on
// are longer than a Windows search pattern may be. Scanned where the system takes such paths
// (Linux, Wine, Windows with long paths; LongFolders in the Windows tests shows what Windows
// without them allows).
TEST_F(FolderScan, TheLongestFoldersTheDialogGivesAreScanned) {
  for (const std::size_t length : {255u, 256u, 259u}) {
    const std::string base = dir_.path().string() + platform::nameRules().separator;
    ASSERT_LT(base.size(), length);
    const test::fs::path folder = base + std::string(length - base.size(), 'f');
    ASSERT_TRUE(test::fs::create_directory(folder)) << length;
    test::writeFile(folder / "foo.txt", zip_);
    scanFolder((folder.string() + platform::nameRules().separator).c_str());
    EXPECT_EQ(test::listing(folder), (Listing{{"foo.zip", zip_}})) << length;
  }
}

// Too long to be made the current directory on either system: the scan ends there.
TEST_F(FolderScan, AFolderPathTooLongToBeCurrentIsNotListed) {
  test::writeFile(dir_.path() / "foo.txt", zip_);
  std::string longPath = dir_.path().string();
  while (longPath.size() < platform::kFullPathSize) longPath += platform::nameRules().separator;
  scanFolder(longPath.c_str());
  EXPECT_EQ(test::listing(dir_.path()), (Listing{{"foo.txt", zip_}}));
}

}  // namespace
}  // namespace dovrin
