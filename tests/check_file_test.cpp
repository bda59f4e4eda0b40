// One file checked for real: its header read, its name changed or kept, its bytes never.
#include <gtest/gtest.h>

#include "repair/repair.h"
#include "support/test_support.h"

namespace dovrin {
namespace {

using test::headerOf;
using test::Listing;
using test::row;

// Runs checkFile on real files, each in a temporary folder of its own, and judges it by what the
// folder holds afterwards. Each expected listing pairs a name with its content, so a changed byte,
// a lost file or a stray one fails a test just as a wrong name does. Tables cover the header rules
// and the common types; single tests cover the path received, unreadable entries and a target
// already taken.
struct Case {
  const char* title;
  const char* name;
  std::string content;
  RepairOutcome outcome;
  const char* nameAfter;
};

// Zeros fill the bytes up to a full header, so a case such as "-lh" is judged by its content and
// not turned away for its length. Bytes beyond `size` would be cut off.
std::string padded(std::string bytes, std::size_t size = kHeaderSize) {
  bytes.resize(size, '\0');
  return bytes;
}

TEST(CheckFile, JudgesTheHeaderAndRenamesInPlace) {
  const Case cases[] = {
      {"32 bytes are judged", "foo.txt", headerOf(row("rar")), RepairOutcome::Renamed, "foo.rar"},
      {"more than 32", "foo.txt", headerOf(row("rar"), 4096), RepairOutcome::Renamed, "foo.rar"},
      {"31 bytes are not", "foo.txt", headerOf(row("rar"), 31), RepairOutcome::Unchanged,
       "foo.txt"},
      {"empty file", "e.txt", "", RepairOutcome::Unchanged, "e.txt"},
      {"LHA at byte 2", "x.zip", headerOf(row("lzh")), RepairOutcome::Renamed, "x.lzh"},
      {"-lh at byte 0", "x.zip", padded("-lh"), RepairOutcome::Unchanged, "x.zip"},
      {"padded MP3 frame", "s.dat", padded("\xFF\xFB\x92\x44"), RepairOutcome::Unchanged, "s.dat"},
      {"MP3 frame", "s.dat", headerOf(row("mp3")), RepairOutcome::Renamed, "s.mp3"},
      {"RAR named zip", "x.zip", headerOf(row("rar")), RepairOutcome::Renamed, "x.rar"},
      {"ZIP named zip", "x.zip", headerOf(row("zip")), RepairOutcome::Unchanged, "x.zip"},
      {"numbered volume", "v.r07", headerOf(row("rar")), RepairOutcome::Unchanged, "v.r07"},
      {"GetRight of zeros", "a.GetRight", std::string(32, '\0'), RepairOutcome::Skipped,
       "a.GetRight"},
      {"short GetRight", "a.GetRight", std::string(31, '\0'), RepairOutcome::Unchanged,
       "a.GetRight"},
      {"plain data", "notes.txt", padded("hello, world"), RepairOutcome::Unchanged, "notes.txt"},
  };
  // A fresh folder for each case keeps them apart: three of them start from foo.txt, and a foo.rar
  // left by one would block the rename of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    test::TempDir dir;
    test::writeFile(dir.path() / c.name, c.content);
    // The outcome needs its own check, because Skipped and Unchanged leave the same listing:
    // a.GetRight keeps its name with 32 zeros and with 31, and only the outcome differs.
    EXPECT_EQ(checkFile((dir / c.name).c_str()), c.outcome);
    EXPECT_EQ(test::listing(dir.path()), (Listing{{c.nameAfter, c.content}}));
  }
}

// The common types only when asked for: the same files, checked without and then with them.
TEST(CheckFile, RecognisesTheCommonTypesOnlyWhenAsked) {
  const std::string png = test::realHeader("png") + std::string(100, '\x07');
  const std::string rar = headerOf(row("rar"));
  const std::string mp3 = headerOf(row("mp3"));
  std::string lhaInBitmap = std::string("BM-lh5-") + std::string(25, '\0');
  lhaInBitmap[14] = '\x28';  // a bitmap's header size
  const struct {
    const char* name;
    std::string content;
    const char* nameWithout;  // the name after a check of the four alone
    const char* nameWith;     // and after a check of the common types too
  } cases[] = {
      {"image.dat", png, "image.dat", "image.png"},
      {"image", png, "image", "image.png"},
      {"image.PNG", png, "image.PNG", "image.PNG"},
      {"setup.exe", png, "setup.exe", "setup.exe"},
      {"image.png.crdownload", png, "image.png.crdownload", "image.png.crdownload"},
      {"short.dat", test::realHeader("pdf").substr(0, 31), "short.dat", "short.dat"},
      {"doc.dat", test::realHeader("pdf"), "doc.dat", "doc.pdf"},
      {"big.dat", test::realHeader("tiff"), "big.dat", "big.dat"},
      {"foo.txt", rar, "foo.rar", "foo.rar"},
      {"x.png", rar, "x.rar", "x.rar"},
      // A header of one of the four is judged by the four's rules alone, even where a common
      // row would take it too: LHA's method after a bitmap's first bytes; the four's own MP3
      // header, under a name that runs code, which the four's rules repair.
      {"old.lzh", lhaInBitmap, "old.lzh", "old.lzh"},
      {"old.dat", lhaInBitmap, "old.lzh", "old.lzh"},
      {"song.exe", mp3, "song.mp3", "song.mp3"},
      // An MP3 that only -a knows keeps a name that runs code.
      {"tone.exe", test::realHeader("mp3"), "tone.exe", "tone.exe"},
      {"tone.dat", test::realHeader("mp3"), "tone.dat", "tone.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::writeFile(dir.path() / c.name, c.content);
    checkFile((dir / c.name).c_str());
    EXPECT_EQ(test::listing(dir.path()), (Listing{{c.nameWithout, c.content}}));
    {
      test::CommonTypesRecognised recognised;
      checkFile((dir / c.nameWithout).c_str());
    }
    EXPECT_EQ(test::listing(dir.path()), (Listing{{c.nameWith, c.content}}));
    // Told to stop, it recognises the four alone again.
    test::writeFile(dir.path() / "again.dat", png);
    checkFile((dir / "again.dat").c_str());
    EXPECT_TRUE(test::fs::exists(dir.path() / "again.dat"));
    test::fs::remove(dir.path() / "again.dat");
  }
}

// Each row of the common types is found by the check's walk, whatever the rows' order.
TEST(CheckFile, FindsEveryCommonType) {
  test::TempDir dir;
  test::CommonTypesRecognised recognised;
  for (const CommonType& row : kCommonTypes) {
    SCOPED_TRACE(row.extension);
    const std::string content = test::headerOf(row);
    test::writeFile(dir.path() / "x.dat", content);
    EXPECT_EQ(checkFile((dir / "x.dat").c_str()), RepairOutcome::Renamed);
    EXPECT_EQ(test::listing(dir.path()), (Listing{{std::string("x.") + row.extension, content}}));
    test::fs::remove(dir.path() / (std::string("x.") + row.extension));
  }
}

// With -a the one read takes up to kLongHeaderSize bytes: a ZIP's first entries and a tar's
// magic are seen; a file shorter still gets the rules of its 32 bytes. Without, 32 are read.
TEST(CheckFile, WithTheCommonTypesReadsFurtherIn) {
  EXPECT_EQ(headerBytesForRun(), kHeaderSize);
  const std::string filler(40, '\x55');
  const std::string xlsx =
      test::zipStart({{"docProps/app.xml", filler, false, 8},
                      {"xl/workbook.xml", std::string(900, '\x55'), false, 8}});
  const std::string docx = test::zipStart(
      {{"[Content_Types].xml", std::string(700, '\x55'), false, 8}, {"word/document.xml", ""}});
  const std::string odt = test::zipStart(
      {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", filler}});
  std::string tar(1024, '\0');
  tar.replace(0, 9, "notes.txt");
  tar.replace(257, 8, "ustar  \0", 8);
  const std::string shortPdf = test::realHeader("pdf") + std::string(40, ' ');
  const std::string shortRar = headerOf(row("rar"), 100);
  const struct {
    const char* name;
    std::string content;
    const char* nameWithout;
    const char* nameWith;
  } cases[] = {
      {"book.xls", xlsx, "book.zip", "book.xlsx"},
      {"book.dat", xlsx, "book.zip", "book.xlsx"},
      {"bookxlsx.dat", xlsx, "bookxlsx.zip", "book.xlsx"},
      {"report.doc", docx, "report.zip", "report.docx"},
      {"report.bin", docx, "report.zip", "report.zip"},  // its parts lie beyond the read
      {"notes.dat", odt, "notes.zip", "notes.odt"},
      // Names the four keep stay, right for the format or not.
      {"book.xlsm", xlsx, "book.xlsm", "book.xlsm"},
      {"book.xltx", xlsx, "book.xltx", "book.xltx"},
      {"book.zip", xlsx, "book.zip", "book.zip"},
      {"book.docx", xlsx, "book.docx", "book.docx"},
      {"notes.ott", odt, "notes.ott", "notes.ott"},
      {"notes.jar", odt, "notes.jar", "notes.jar"},
      {"book.xls.crdownload", xlsx, "book.xls.crdownload", "book.xls.crdownload"},
      // The four rename a program that holds a ZIP; -a names it as what it holds.
      {"book.exe", xlsx, "book.zip", "book.xlsx"},
      {"src.dat", tar, "src.dat", "src.tar"},
      {"src.tar", tar, "src.tar", "src.tar"},
      {"src.dat", tar.substr(0, 264), "src.dat", "src.dat"},  // its magic cut short
      // Shorter than the long read: judged by the 32 bytes, by either check.
      {"doc.dat", shortPdf, "doc.dat", "doc.pdf"},
      {"a.txt", shortRar, "a.rar", "a.rar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::writeFile(dir.path() / c.name, c.content);
    checkFile((dir / c.name).c_str());
    EXPECT_EQ(test::listing(dir.path()), (Listing{{c.nameWithout, c.content}}));
    test::fs::rename(dir.path() / c.nameWithout, dir.path() / c.name);
    {
      test::CommonTypesRecognised recognised;
      EXPECT_EQ(headerBytesForRun(), kLongHeaderSize);
      checkFile((dir / c.name).c_str());
    }
    EXPECT_EQ(test::listing(dir.path()), (Listing{{c.nameWith, c.content}}));
  }
}

// An ending that repeats the type is dropped from the stem only where at least five bytes stand
// before the dot, counted over the whole path received. The full path has the separator and more
// before "xrar", so "rar" goes and x.rar is left; the bare "yrar" is four bytes, so it stays whole
// and becomes yrar.rar.
TEST(CheckFile, TheNameCountsFromThePathReceived) {
  test::TempDir dir;
  const std::string rar = headerOf(row("rar"));
  test::writeFile(dir.path() / "xrar.txt", rar);
  test::writeFile(dir.path() / "yrar.txt", rar);
  EXPECT_EQ(checkFile((dir / "xrar.txt").c_str()), RepairOutcome::Renamed);
  {
    test::CurrentDirectory inside(dir.path());
    EXPECT_EQ(checkFile("yrar.txt"), RepairOutcome::Renamed);
  }
  EXPECT_EQ(test::listing(dir.path()), (Listing{{"x.rar", rar}, {"yrar.rar", rar}}));
}

TEST(CheckFile, WhatCannotBeOpenedOrReadIsLeftAlone) {
  test::TempDir dir;
  // The folder's name ends in .txt, so nothing in the name itself would keep it from being
  // renamed.
  test::fs::create_directory(dir.path() / "folder.txt");
  EXPECT_EQ(checkFile((dir / "missing.txt").c_str()), RepairOutcome::Skipped);
  // Windows cannot open a folder (Skipped); POSIX opens it but cannot read it (Unchanged).
  EXPECT_NE(checkFile((dir / "folder.txt").c_str()), RepairOutcome::Renamed);
  EXPECT_EQ(test::listing(dir.path()), (Listing{{"folder.txt", "<dir>"}}));
}

TEST(CheckFile, AnExistingTargetIsNeverReplaced) {
  test::TempDir dir;
  const std::string rar = headerOf(row("rar"));
  test::writeFile(dir.path() / "foo.txt", rar);
  // Content unlike the RAR header lets the listing tell which of the two files ended up under
  // which name.
  test::writeFile(dir.path() / "foo.rar", "precious");
  // The rename is issued and refused; the outcome does not tell.
  EXPECT_EQ(checkFile((dir / "foo.txt").c_str()), RepairOutcome::Renamed);
  EXPECT_EQ(test::listing(dir.path()), (Listing{{"foo.rar", "precious"}, {"foo.txt", rar}}));
}

}  // namespace
}  // namespace dovrin
