// The command-line run over real files: each token resolved, checked and renamed in turn.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/platform.h"
#include "runs/runs.h"
#include "support/system.h"
#include "support/test_support.h"

namespace dovrin {
namespace {

using test::headerOf;
using test::Listing;
using test::row;

// Runs whole command lines in a temporary folder made current, then compares everything the folder
// holds with what should be there. Each test starts with two RAR files named a.txt and b.txt; the
// one a command line does not name shows that nothing else was touched, and one named last shows
// that the run got past the tokens before it. Expected names differ by platform where the
// separator does.
class CommandLine : public testing::Test {
 protected:
  void SetUp() override {
    inside_.emplace(dir_.path());
    test::writeFile(dir_.path() / "a.txt", rar_);
    test::writeFile(dir_.path() / "b.txt", rar_);
  }
  // Leaves the folder while it still exists, since dir_ is removed only when the fixture is
  // destroyed.
  void TearDown() override { inside_.reset(); }

  // A string and not a char, so that it joins with the literals around it by +.
  static std::string sep() { return std::string(1, platform::nameRules().separator); }
  Listing files() const { return test::listing(dir_.path()); }

  test::TempDir dir_;
  std::optional<test::CurrentDirectory> inside_;
  const std::string rar_ = headerOf(row("rar"));
  const std::string zip_ = headerOf(row("zip"));
};

TEST_F(CommandLine, AWildcardStandsForItsFirstMatchOnly) {
  runCommandLine("*.txt");
  const Listing after = files();
  EXPECT_EQ(after.size(), 2u);
  // The order in which a folder lists its files is up to the system, so either file may be the
  // first match; the sums accept both but demand exactly one renamed and one left.
  EXPECT_EQ(after.count("a.rar") + after.count("b.rar"), 1u);
  EXPECT_EQ(after.count("a.txt") + after.count("b.txt"), 1u);
}

TEST_F(CommandLine, LaterTokensSeeEarlierRenames) {
  // The second pattern must be resolved after the first rename. Were both resolved beforehand,
  // they would name the same file and the other would stay .txt.
  runCommandLine("*.txt *.txt");
  EXPECT_EQ(files(), (Listing{{"a.rar", rar_}, {"b.rar", rar_}}));
}

TEST_F(CommandLine, AWildcardMatchThatOnlyWindowsRefusesIsRepairedUnderTheSlash) {
  if (platform::nameRules().separator != '/')
    GTEST_SKIP() << "the Win32 calls cannot make these names";
  test::writeFile(dir_.path() / "x\\..\\victim.txt", zip_);
  // The last dot ends this name, so its stem is "good.zip". The stem's own "zip" is dropped, which
  // leaves "good.", and ".zip" behind that gives good..zip.
  test::writeFile(dir_.path() / "good.zip.", zip_);
  runCommandLine("x*.txt good.zip*");
  EXPECT_EQ(
      files(),
      (Listing{
          {"a.txt", rar_}, {"b.txt", rar_}, {"good..zip", zip_}, {"x\\..\\victim.zip", zip_}}));
}

// Windows reads "dir.\in.txt" as dir\in.txt and "twin.txt." as twin.txt, and opens the main
// stream of report.docx for "report.docx::$DATA", whose name then looks like one to rename: the
// file named is not the file reached. Under '/' each is a name of its own.
TEST_F(CommandLine, APathThatReadsAsAnotherEntryNamesNoFile) {
  const bool backslash = platform::nameRules().separator == '\\';
  // The setup has to make dir and dir. side by side, which on Windows takes a path that is not
  // normalized.
  const test::fs::path at = test::withoutNormalizing(dir_.path());
  test::fs::create_directory(at / "dir");
  test::fs::create_directory(at / "dir.");
  test::fs::create_directory(at / "sp ");
  // Each twin holds the other type: RAR under the plain name, ZIP under the one with a dot or
  // space. A mix-up therefore shows in the listing as a wrong name or content.
  test::writeFile(at / "dir" / "in.txt", rar_);
  test::writeFile(at / "dir." / "in.txt", zip_);
  test::writeFile(at / "sp " / "in.txt", zip_);
  test::writeFile(at / "twin.txt", rar_);
  test::writeFile(at / "twin.txt.", zip_);
  test::writeFile(at / "report.docx", zip_);
  const std::string s = sep();
  runCommandLine(
      ("dir." + s + "in.txt \"sp " + s + "in.txt\" twin.txt. report.docx::$DATA").c_str());
  // This is the result under the backslash, where none of the four tokens may change anything.
  Listing expected = {{"a.txt", rar_},      {"b.txt", rar_},      {"dir", "<dir>"},
                      {"dir/in.txt", rar_}, {"dir.", "<dir>"},    {"dir./in.txt", zip_},
                      {"sp ", "<dir>"},     {"sp /in.txt", zip_}, {"twin.txt", rar_},
                      {"twin.txt.", zip_},  {"report.docx", zip_}};
  // Under '/' three tokens reach their own files. "twin.txt." has nothing after its last dot and
  // its stem does not end in zip, so it becomes twin.txt.zip. No entry is called
  // report.docx::$DATA, so report.docx stays.
  if (!backslash) {
    expected.erase("dir./in.txt");
    expected.erase("sp /in.txt");
    expected.erase("twin.txt.");
    expected["dir./in.zip"] = zip_;
    expected["sp /in.zip"] = zip_;
    expected["twin.txt.zip"] = zip_;
  }
  EXPECT_EQ(files(), expected);
}

TEST_F(CommandLine, AFileNamedTwiceIsExaminedTwice) {
  // By the second token the file is already a.rar, so a.txt names nothing and the run ends with a
  // single rename.
  runCommandLine("a.txt a.txt");
  EXPECT_EQ(files(), (Listing{{"a.rar", rar_}, {"b.txt", rar_}}));
}

TEST_F(CommandLine, AMissingFileBetweenTwoIsPassedOver) {
  runCommandLine("a.txt missing.txt b.txt");
  EXPECT_EQ(files(), (Listing{{"a.rar", rar_}, {"b.rar", rar_}}));
}

TEST_F(CommandLine, AFolderWithATrailingSeparatorNamesNoFile) {
  test::fs::create_directory(dir_.path() / "sub.txt");
  test::writeFile(dir_.path() / "sub.txt" / "c.txt", rar_);
  // The folder is named with and without its separator; c.txt keeping its name shows that neither
  // form leads into it.
  runCommandLine(("sub.txt" + sep() + " sub.txt a.txt").c_str());
  EXPECT_EQ(
      files(),
      (Listing{{"a.rar", rar_}, {"b.txt", rar_}, {"sub.txt", "<dir>"}, {"sub.txt/c.txt", rar_}}));
}

TEST_F(CommandLine, ARelativeTokenWithDotDotIsResolved) {
  test::fs::create_directory(dir_.path() / "sub");
  // Declared inside the test, so it ends before TearDown leaves the outer folder: the two changes
  // of directory are undone in reverse order.
  test::CurrentDirectory deeper(dir_.path() / "sub");
  runCommandLine((".." + sep() + "sub" + sep() + ".." + sep() + "a.txt").c_str());
  EXPECT_EQ(files(), (Listing{{"a.rar", rar_}, {"b.txt", rar_}, {"sub", "<dir>"}}));
}

TEST_F(CommandLine, TheFullPathDecidesTheSplit) {
  // Relative "xrar.txt" reaches the check as a full path, so five bytes stand before the dot.
  test::writeFile(dir_.path() / "xrar.txt", rar_);
  runCommandLine("xrar.txt");
  EXPECT_EQ(files(), (Listing{{"a.txt", rar_}, {"b.txt", rar_}, {"x.rar", rar_}}));
}

TEST_F(CommandLine, AQuotedNameMayHoldSpaces) {
  test::writeFile(dir_.path() / "my file.txt", zip_);
  // The closing quote ends the token by itself, so b.txt is a second name although no blank stands
  // between them.
  runCommandLine("\"my file.txt\"b.txt");
  EXPECT_EQ(files(), (Listing{{"a.txt", rar_}, {"b.rar", rar_}, {"my file.zip", zip_}}));
}

TEST_F(CommandLine, AnOverlongTokenNamesNoFileAndTheRunGoesOn) {
  const std::string longToken(4096, 'a');
  // The long token comes once bare and once quoted, each time with a good name behind it, so both
  // ways of reading a token must get past it.
  runCommandLine((longToken + " a.txt \"" + longToken + "\" b.txt").c_str());
  EXPECT_EQ(files(), (Listing{{"a.rar", rar_}, {"b.rar", rar_}}));
}

TEST_F(CommandLine, AnExistingTargetKeepsBothFiles) {
  test::writeFile(dir_.path() / "a.rar", "precious");
  runCommandLine("a.txt");
  EXPECT_EQ(files(), (Listing{{"a.rar", "precious"}, {"a.txt", rar_}, {"b.txt", rar_}}));
}

TEST_F(CommandLine, ArgumentsAreTokensAsTheyStand) {
  // Neither the empty string nor the missing name ends the run; the names behind them are still
  // repaired.
  const char* arguments[] = {"", "a.txt", "missing", "b.txt"};
  runArguments(4, arguments);
  EXPECT_EQ(files(), (Listing{{"a.rar", rar_}, {"b.rar", rar_}}));
}

TEST_F(CommandLine, WinMainAlwaysGivesZero) {
  // WinMain receives the command tail without the program's name, so a.txt is the first token. The
  // missing file does not show in the exit code.
  EXPECT_EQ(WinMain(nullptr, nullptr, "a.txt missing", 10), 0);
  EXPECT_EQ(files(), (Listing{{"a.rar", rar_}, {"b.txt", rar_}}));
}

}  // namespace
}  // namespace dovrin
