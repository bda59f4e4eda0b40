// The renaming rules, decided without touching a file, under both sets of name rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/platform.h"
#include "repair/names.h"
#include "repair/repair.h"
#include "support/test_support.h"

namespace dovrin {
namespace {

using test::row;

struct Decision {
  RepairOutcome outcome;
  std::string newName;
};

Decision decide(const std::string& path, const FileSignature& signature, const NameRules& rules,
                const std::string& header) {
  char newName[platform::kMaxPath] = "untouched";
  const auto* data = reinterpret_cast<const unsigned char*>(header.data()) + signature.offset;
  const RepairOutcome outcome = planRepair(path.c_str(), data, signature, rules, newName);
  return {outcome, outcome == RepairOutcome::Renamed ? newName : ""};
}

Decision decide(const std::string& path, const FileSignature& signature, const NameRules& rules) {
  return decide(path, signature, rules, test::headerOf(signature));
}

struct Example {
  const char* path;
  const char* extension;  // the row whose magic the header carries
  RepairOutcome outcome;
  const char* newName;  // for Renamed
};

constexpr auto R = RepairOutcome::Renamed;
constexpr auto U = RepairOutcome::Unchanged;

// Paths are written with backslashes; under the '/' rules each backslash becomes a '/'.
constexpr Example kExamples[] = {
    {"foo.txt", "rar", R, "foo.rar"},
    {"x.zip", "rar", R, "x.rar"},
    {"x.zip", "lzh", R, "x.lzh"},
    {"song.dat", "mp3", R, "song.mp3"},
    {"foo.RAR", "rar", U, ""},
    {"song.Mp3", "mp3", U, ""},
    {"foo.tar.rar", "rar", U, ""},
    {"foo.r01", "rar", U, ""},
    {"foo.R99", "rar", U, ""},
    {"foo.r01x", "rar", U, ""},
    {"foo.r0", "rar", R, "foo.rar"},
    {"foo.rarx", "rar", R, "foo.rar"},
    {"foorar.txt", "rar", R, "foo.rar"},
    {"xxRAR.txt", "rar", R, "xx.RAR"},
    {"foozip.txt", "zip", R, "foo.zip"},
    {"foozip.txt", "rar", R, "foozip.rar"},
    {"mylzh.dat", "lzh", R, "my.lzh"},
    {"foor01.txt", "rar", R, "foo.r01"},
    {"foor01.txt", "zip", R, "foor01.zip"},
    {"foo.rar.txt", "rar", R, "foo..rar"},
    {"foo.r01.txt", "rar", R, "foo..r01"},
    {"foo.rar.", "rar", R, "foo..rar"},
    {"rar.txt", "rar", R, "rar.rar"},
    {"xrar.txt", "rar", R, "xrar.rar"},
    {"xxrar.txt", "rar", R, "xx.rar"},
    {"ar01.txt", "rar", R, "ar01.rar"},
    {"abr01.txt", "rar", R, "ab.r01"},
    {"C:\\dl\\xrar.txt", "rar", R, "C:\\dl\\x.rar"},
    {"C:\\d\\x.r01.txt", "rar", R, "C:\\d\\x..r01"},
    {"C:\\a.b\\foo.txt", "zip", R, "C:\\a.b\\foo.zip"},
    {"C:\\rar.txt", "rar", R, "C:\\.rar"},
    {"a.b.longextension", "zip", R, "a.b.zip"},
    {".txt", "rar", R, ".rar"},
    {"foo.", "rar", R, "foo.rar"},
    {"a.GetRight.rar", "rar", U, ""},
    {"foo.GetRight.txt", "zip", R, "foo.GetRight.zip"},
    {"download", "zip", R, "download.zip"},  // no dot: the extension is appended
    {"C:\\a.b\\download", "zip", R, "C:\\a.b\\download.zip"},

    // What a modern download folder holds that is right already. Formats built on a type:
    {"report.docx", "zip", U, ""},
    {"REPORT.DOCX", "zip", U, ""},
    {"book.epub", "zip", U, ""},
    {"lib.jar", "zip", U, ""},
    {"C:\\dl\\app.apk", "zip", U, ""},
    {"pkg-1.0-py3-none-any.whl", "zip", U, ""},
    {"sheet.ods", "zip", U, ""},
    {"win.msixbundle", "zip", U, ""},
    {"comic.cbr", "rar", U, ""},
    {"old.lha", "lzh", U, ""},
    // ... which over other content are as wrong as any other name,
    {"report.docx", "rar", R, "report.rar"},
    {"comic.cbr", "zip", R, "comic.zip"},
    {"comic.cbz", "rar", R, "comic.rar"},
    {"old.lha", "rar", R, "old.rar"},
    {"song.cbr", "mp3", R, "song.mp3"},
    // ... and near misses are not theirs.
    {"report.docxx", "zip", R, "report.zip"},
    {"report.doc", "zip", R, "report.zip"},
    {"reportdocx.txt", "zip", R, "reportdocx.zip"},
    // Downloads in progress: only the last extension counts.
    {"movie.crdownload.zip", "rar", R, "movie.crdownload.rar"},
    {"a.parts", "zip", R, "a.zip"},
    {"crdownload", "zip", R, "crdownload.zip"},
    // Parts of a split set: exactly three digits, whatever the type.
    {"set.zip.001", "zip", U, ""},
    {"set.zip.001", "rar", U, ""},
    {"set.7z.999", "lzh", U, ""},
    {"set.000", "mp3", U, ""},
    {"set.1234", "zip", R, "set.zip"},
    {"set.01", "zip", R, "set.zip"},
    {"set.00a", "zip", R, "set.zip"},
    {"set001.txt", "zip", R, "set001.zip"},
};

std::string withSeparator(std::string path, char separator) {
  std::replace(path.begin(), path.end(), '\\', separator);
  return path;
}

class WorkedExamples : public testing::TestWithParam<NameRules> {};

TEST_P(WorkedExamples, GiveTheOutcomeAndNewNameOfTheTable) {
  const NameRules& rules = GetParam();
  const char separator = rules.separator;
  for (const Example& example : kExamples) {
    const std::string path = withSeparator(example.path, separator);
    const Decision decision = decide(path, row(example.extension), rules);
    EXPECT_EQ(decision.outcome, example.outcome) << path << " / " << example.extension;
    EXPECT_EQ(decision.newName, withSeparator(example.newName, separator))
        << path << " / " << example.extension;
  }
}

TEST_P(WorkedExamples, DownloadsInProgressAreSkippedForEveryRowWhateverTheContent) {
  const NameRules& rules = GetParam();
  const std::string zeros(kHeaderSize, '\0');
  for (const char* path :
       {"a.GETRIGHT", "a.getright", "a.GetRight", "x.rar.gEtRiGhT", "movie.zip.crdownload",
        "a.part", "a.PART", "a.partial", "a.download", "a.opdownload", "a.!ut", "a.!qB", "a.!QB",
        "a.bc!", "x.zip.filepart", ".part", "C:\\a.b\\set.zip.001.part"}) {
    for (const FileSignature& signature : kSignatures) {
      EXPECT_EQ(decide(path, signature, rules).outcome, RepairOutcome::Skipped) << path;
      EXPECT_EQ(decide(path, signature, rules, zeros).outcome, RepairOutcome::Skipped) << path;
    }
  }
}

TEST_P(WorkedExamples, AHeaderWithoutTheRowsMagicChangesNothing) {
  const NameRules& rules = GetParam();
  const std::string zeros(kHeaderSize, '\0');
  for (const FileSignature& signature : kSignatures) {
    for (const char* path : {"foo.txt", "foorar.txt", "download", ".txt"}) {
      EXPECT_EQ(decide(path, signature, rules, zeros).outcome, U) << path;
    }
  }
  // Near misses of the magics.
  EXPECT_EQ(decide("a.txt", row("rar"), rules, "rar!" + std::string(28, '\0')).outcome, U);
  EXPECT_EQ(decide("a.txt", row("mp3"), rules, "\xFF\xFB\x92\x44" + std::string(28, '\0')).outcome,
            U);
  EXPECT_EQ(decide("a.txt", row("lzh"), rules, "-lh" + std::string(29, '\0')).outcome, U);
  EXPECT_EQ(decide("a.txt", row("zip"), rules, "PK\x03\x05" + std::string(28, '\0')).outcome, U);
}

INSTANTIATE_TEST_SUITE_P(NameRules, WorkedExamples,
                         testing::Values(test::kBackslash932, test::kSlashSingleByte),
                         [](const auto& info) {
                           return info.param.separator == '\\' ? std::string("Backslash932")
                                                               : std::string("SlashSingleByte");
                         });

// ---- Double-byte characters -----------------------------------------------------------------

TEST(DoubleByteNames, TheSecondByteOfACharacterIsNeitherSeparatorNorDot) {
  const NameRules rules = test::kBackslash932;
  // "a.b" followed by 0x95 0x5C: the 0x5C belongs to the character, so the file name is whole.
  const std::string name = "a.b\x95\x5C";
  EXPECT_EQ(fileNamePart(name.c_str(), rules), name.c_str());
  EXPECT_EQ(lastDot(name.c_str(), rules), name.c_str() + 1);
  EXPECT_EQ(decide(name, row("zip"), rules).newName, "a.zip");
  EXPECT_EQ(decide("C:\\dl\\" + name, row("zip"), rules).newName, "C:\\dl\\a.zip");
  // A folder whose name ends in such a character keeps its file's name apart.
  EXPECT_EQ(decide("C:\\\x83\x5C\\foo.txt", row("rar"), rules).newName, "C:\\\x83\x5C\\foo.rar");
}

// A lead byte takes the byte after it along only when that byte can be a second byte (0x40 up):
// before a dot, a separator or the end it is a character of its own. Such names come from
// other character sets (a name cut short, Latin-1); Windows cannot hold them at all.
TEST(DoubleByteNames, ALeadByteTakesOnlyAByteThatCanBeASecondByte) {
  for (const NameRules& rules : {test::kBackslash932, makeNameRules('/', kShiftJisLeadRanges)}) {
    const std::string separator(1, rules.separator);
    const struct {
      std::string path;
      std::size_t dot;  // where lastDot finds it, or npos
    } cases[] = {
        {"ab\x81.txt", 3},
        {"ab\x81\x7F.txt", 4},
        {"ab\x81\xFF.txt", 4},
        {"ab\x81\x40.txt", 4},  // 0x81 0x40 is one character
        {"ab\x81\x2E\x2E", 4},  // the second dot of two
        {"dir" + separator + "\x81.", 5},
    };
    for (const auto& c : cases) {
      const char* dot = lastDot(c.path.c_str(), rules);
      EXPECT_EQ(dot != nullptr ? static_cast<std::size_t>(dot - c.path.c_str()) : std::string::npos,
                c.dot)
          << c.path;
    }
  }
}

// A name that ends in a lead byte gets its extension once: the new name is right for its
// content, so a second look, as when the listing shows the renamed file again, changes nothing.
TEST(DoubleByteNames, ANameEndingInALeadByteIsRenamedOnce) {
  for (const NameRules& rules : {test::kBackslash932, makeNameRules('/', kShiftJisLeadRanges)}) {
    for (const char* name : {"ab1\x81", "ab1\x81.txt", "\xE0", "xx\x9Frar.txt"}) {
      const Decision first = decide(name, row("rar"), rules);
      ASSERT_EQ(first.outcome, RepairOutcome::Renamed) << name;
      EXPECT_EQ(decide(first.newName, row("rar"), rules).outcome, RepairOutcome::Unchanged)
          << name << " became " << first.newName;
    }
    EXPECT_EQ(decide("ab1\x81", row("rar"), rules).newName, "ab1\x81.rar");
    EXPECT_EQ(decide("ab1\x81.txt", row("zip"), rules).newName, "ab1\x81.zip");
  }
}

TEST(DoubleByteNames, ALeadByteAtTheEndStopsAtTheTerminator) {
  const NameRules rules = test::kBackslash932;
  const char name[] = "foo.\x81";
  EXPECT_EQ(lastDot(name, rules), name + 3);
  EXPECT_EQ(decide(name, row("rar"), rules).newName, "foo.rar");
  const char folder[] = "dir\\\x81";
  EXPECT_EQ(fileNamePart(folder, rules), folder + 4);
}

TEST(DoubleByteNames, ALeadByteNeverTakesTheSlashTheKernelSplitsAt) {
  // Folder names in UTF-8 or Latin-1 read under a Shift JIS locale: あ ends in 0x82, é is 0xE9.
  const NameRules rules = makeNameRules('/', kShiftJisLeadRanges);
  const struct {
    std::string path, newName;
  } cases[] = {
      {"/tmp/x.\xE3\x81\x82/song", "/tmp/x.\xE3\x81\x82/song.rar"},
      {"caf\xC3\xA9.d\xE9/f.txt", "caf\xC3\xA9.d\xE9/f.rar"},
      {"a.b\x81/foo", "a.b\x81/foo.rar"},
      {"a.b\x81//xxrar.txt", "a.b\x81//xx.rar"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fileNamePart(c.path.c_str(), rules), c.path.c_str() + c.path.rfind('/') + 1)
        << c.path;
    EXPECT_EQ(decide(c.path, row("rar"), rules).newName, c.newName) << c.path;
  }
}

TEST(DoubleByteNames, WithoutLeadBytesEveryByteIsACandidate) {
  const NameRules rules = makeNameRules('\\', nullptr);
  const std::string name =
      "a.b\x95\x5C"
      "c.txt";
  EXPECT_EQ(fileNamePart(name.c_str(), rules), name.c_str() + 5);
  EXPECT_EQ(decide(name, row("zip"), rules).newName,
            "a.b\x95\x5C"
            "c.zip");
}

// The type's letters are taken only where they start a character: ビ is 0x83 0x72, and its
// second byte is no "r" of "rar", so "テストビar.txt" keeps its characters whole. The same bytes
// read under a single-byte code page are "ƒrar.txt" (1252), whose letters do end the stem.
TEST(DoubleByteNames, TheTypesLettersStartOnACharacter) {
  const std::string tesuto = "\x83\x65\x83\x58\x83\x67";  // テスト
  const std::string bi = "\x83\x72";                      // ビ
  const struct {
    std::string path;
    const char* extension;
    std::string doubleByte;  // the new name where 0x81-0x9F and 0xE0-0xFC are lead bytes
    std::string singleByte;  // and where there are none
  } cases[] = {
      {tesuto + bi + "ar.txt", "rar", tesuto + bi + "ar.rar", tesuto + "\x83.rar"},
      {tesuto + "rar.txt", "rar", tesuto + ".rar", tesuto + ".rar"},
      {tesuto + bi + "rar.txt", "rar", tesuto + bi + ".rar", tesuto + bi + ".rar"},
      {tesuto + bi + "01.txt", "rar", tesuto + bi + "01.rar", tesuto + "\x83.r01"},
      {tesuto + bi + "r01.txt", "rar", tesuto + bi + ".r01", tesuto + bi + ".r01"},
      {"xy" + bi + "ar.txt", "rar", "xy" + bi + "ar.rar", "xy\x83.rar"},
      {"x\x83"
       "ar.txt",
       "rar",
       "x\x83"
       "ar.rar",
       "x\x83"
       "ar.rar"},  // four bytes before the dot
      {"dir\\" + bi + "ar.txt", "rar", "dir\\" + bi + "ar.rar", "dir\\\x83.rar"},
  };
  for (const char separator : {'\\', '/'}) {
    const NameRules doubleByte = makeNameRules(separator, kShiftJisLeadRanges);
    const NameRules singleByte = makeNameRules(separator, nullptr);
    for (const auto& c : cases) {
      const std::string path = withSeparator(c.path, separator);
      EXPECT_EQ(decide(path, row(c.extension), doubleByte).newName,
                withSeparator(c.doubleByte, separator))
          << path;
      EXPECT_EQ(decide(path, row(c.extension), singleByte).newName,
                withSeparator(c.singleByte, separator))
          << path;
    }
  }
}

// ---- UTF-8 names ----------------------------------------------------------------------------

// UTF-8, the Windows program's code page on Windows 10 and later, has no lead bytes (GetCPInfo
// reports none), and needs none: every byte of a character beyond ASCII lies from 0x80 up, so
// none is a separator, a dot or a letter of an extension, and the rules see the characters
// the name has. A character counts with all its bytes before the dot.
TEST(Utf8Names, TheRulesSeeOnlyTheCharactersOfTheName) {
  const NameRules rules = makeNameRules('\\', nullptr);
  const struct {
    const char* path;
    const char* extension;  // the row whose magic the header carries
    const char* newName;    // null: unchanged
  } cases[] = {
      {"C:\\dl\\Привет.txt", "rar", "C:\\dl\\Привет.rar"},
      {"C:\\Ωμέγα.d\\表.b能", "zip", "C:\\Ωμέγα.d\\表.zip"},
      {"ポスターrar.txt", "rar", "ポスター.rar"},
      {"한국어r01.dat", "rar", "한국어.r01"},
      {"简体中文zip.zip", "zip", nullptr},
      {"😀.zip", "rar", "😀.rar"},
      {"café.RAR", "rar", nullptr},
      {"Ōsaka.r07", "rar", nullptr},
      {"ärar.txt", "rar", "ä.rar"},  // ä is two bytes: five stand before the dot
      {"xrar.txt", "rar", "xrar.rar"},
      {"ラar.txt", "rar", "ラar.rar"},  // no byte of ラ is taken for the r of "rar"
  };
  for (const auto& c : cases) {
    const Decision decision = decide(c.path, row(c.extension), rules);
    if (c.newName == nullptr) {
      EXPECT_EQ(decision.outcome, RepairOutcome::Unchanged) << c.path;
    } else {
      EXPECT_EQ(decision.newName, c.newName) << c.path;
    }
  }
}

// ---- Limits -----------------------------------------------------------------------------------

TEST(RepairLimits, APathThatDoesNotFitTheWorkingCopyNamesNoFile) {
  const NameRules rules = test::kSlashSingleByte;
  const std::string longest(platform::kMaxPath - 1 - 4, 'a');
  EXPECT_EQ(decide(longest + ".txt", row("rar"), rules).newName, longest + ".rar");
  EXPECT_EQ(decide(longest + "a.txt", row("rar"), rules).outcome, U);
  EXPECT_EQ(decide(longest + "a.GetRight", row("rar"), rules).outcome, U);
  // Growing by the extension must fit as well.
  const std::string full(platform::kMaxPath - 2, 'a');
  EXPECT_EQ(decide(full + ".", row("rar"), rules).outcome, U);
  EXPECT_EQ(decide(full, row("rar"), rules).outcome, U);
  EXPECT_EQ(decide(full.substr(4), row("rar"), rules).newName, full.substr(4) + ".rar");
}

TEST(RepairLimits, TheCurrentExtensionHasNoLimitOfItsOwn) {
  const NameRules rules = test::kSlashSingleByte;
  const std::string extension(200, 'e');
  EXPECT_EQ(decide("a." + extension, row("zip"), rules).newName, "a.zip");
  EXPECT_EQ(decide("foorar." + extension, row("rar"), rules).newName, "foo.rar");
}

}  // namespace
}  // namespace dovrin
