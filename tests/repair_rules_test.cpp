// The renaming rules, decided without touching a file, under both sets of name rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
    // ... those the shared MIME database knows, and those it lacks, from real producers:
    // MuseScore, NumPy, Python's zipapp, Minecraft, id Tech, Scratch, a SNES music set.
    {"deck.key", "zip", U, ""},
    {"drawing.ora", "zip", U, ""},
    {"C:\\dl\\score.mscz", "zip", U, ""},
    {"arrays.NPZ", "zip", U, ""},
    {"world.mcworld", "zip", U, ""},
    {"maps.pk3", "zip", U, ""},
    {"game.sb3", "zip", U, ""},
    {"set.rsn", "rar", U, ""},
    {"song.mpga", "mp3", U, ""},
    // ... and formats built on ZIP that run code, which are ZIP's own; a program that holds a
    // ZIP is not.
    {"tool.pyz", "zip", U, ""},
    {"tool.pyzw", "zip", U, ""},
    {"setup.exe", "zip", R, "setup.zip"},
    {"tool.pyz", "rar", R, "tool.rar"},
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

// ---- The common types -------------------------------------------------------------------------

// `bytes`, zero bytes among them, then zero bytes up to kHeaderSize.
template <std::size_t N>
std::string padded(const char (&bytes)[N]) {
  std::string header(bytes, N - 1);
  header.resize(kHeaderSize, '\0');
  return header;
}

// The row of kCommonTypes that `header` carries, as checkFile finds it; null for none.
const CommonType* commonTypeOf(const std::string& header) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(header.data());
  const CommonType* found = nullptr;
  for (const CommonType& candidate : kCommonTypes) {
    if (carries(bytes, candidate)) {
      EXPECT_EQ(found, nullptr) << "two rows, " << found->extension << " and "
                                << candidate.extension;
      found = &candidate;
    }
  }
  return found;
}

Decision decideCommon(const std::string& path, const std::string& header, const NameRules& rules) {
  const CommonType* type = commonTypeOf(header);
  if (type == nullptr) return {RepairOutcome::Unchanged, ""};
  char newName[platform::kMaxPath] = "untouched";
  const auto* bytes = reinterpret_cast<const unsigned char*>(header.data());
  const RepairOutcome outcome = planRepair(path.c_str(), bytes, *type, rules, newName);
  return {outcome, outcome == RepairOutcome::Renamed ? newName : ""};
}

TEST(CommonTypes, TheHeadersOfRealFilesAreEachOfOneRowAndNoneOfTheFour) {
  const struct {
    const char* type;
    const char* extension;  // null: of no row
  } cases[] = {
      {"pdf", "pdf"},
      {"png", "png"},
      {"jpg", "jpg"},
      {"gif", "gif"},
      {"gif87", "gif"},
      {"webp", "webp"},
      {"heic", "heic"},
      {"avif", "avif"},
      {"7z", "7z"},
      {"gz", "gz"},
      {"bz2", "bz2"},
      {"xz", "xz"},
      {"zst", "zst"},
      {"flac", "flac"},
      {"ogg", "ogg"},
      {"wav", "wav"},
      {"avi", "avi"},
      {"mp4", "mp4"},
      {"m4a", "m4a"},
      {"mov", "mov"},
      {"3gp", "3gp"},
      {"mkv", "mkv"},
      {"webm", "webm"},
      {"woff", "woff"},
      {"woff2", "woff2"},
      {"tiff", nullptr},
      {"ole2", nullptr},
      {"sqlite", nullptr},
      {"elf", nullptr},
      {"pe", nullptr},
      // MP3 after ID3v2.4 and 2.3 tags, and from the frame headers of MPEG-1, 2 and 2.5; AAC,
      // AIFF, FLV, Windows Media, Sun audio, WavPack, True Audio; pictures, fonts, archives.
      {"mp3-id3", "mp3"},
      {"mp3-id3v3", "mp3"},
      {"mp3", "mp3"},
      {"mp3-mpeg2", "mp3"},
      {"mp3-mpeg25", "mp3"},
      {"aac", "aac"},
      {"aiff", "aiff"},
      {"flv", "flv"},
      {"wma", "asf"},
      {"au", "au"},
      {"wv", "wv"},
      {"tta", "tta"},
      {"bmp", "bmp"},
      {"bmp3", "bmp"},
      {"ico", "ico"},
      {"jp2", "jp2"},
      {"j2k", "j2k"},
      {"psd", "psd"},
      {"dds", "dds"},
      {"ttf", "ttf"},
      {"otf", "otf"},
      {"ttc", "ttc"},
      {"cab", "cab"},
      {"lz4", "lz4"},
      {"lz4-legacy", "lz4"},
      {"lz", "lz"},
      {"Z", "Z"},
      {"npy", "npy"},
  };
  for (const auto& c : cases) {
    const std::string header = test::realHeader(c.type);
    const CommonType* type = commonTypeOf(header);
    EXPECT_STREQ(type != nullptr ? type->extension : nullptr, c.extension) << c.type;
    for (const FileSignature& four : kSignatures) {
      EXPECT_EQ(decide("x.dat", four, test::kSlashSingleByte, header).outcome, U) << c.type;
    }
  }
  // Near misses: a RIFF of another form, an ISO file of a brand several types share, a
  // Matroska header whose doctype lies beyond the 32 bytes, JPEG-LS.
  const std::string riff = padded("RIFF\x10\0\0\0ACON");
  const std::string mif1 = padded(
      "\0\0\0\x1C"
      "ftypmif1");
  const std::string bigFtyp = padded(
      "\x01\0\0\x1C"
      "ftypisom");
  const std::string longEbml = padded(
      "\x1A\x45\xDF\xA3\x01\0\0\0\0\0\0\x23\x42\x86\x81\x01\x42\xF7\x81\x01"
      "\x42\xF2\x81\x04\x42\xF3\x81\x08\x42\x82\x88m");
  const std::string jpegLs = padded("\xFF\xD8\xFF\xF7");
  // Bytes that read "webm" in an element that is not the doctype, and a doctype of another name.
  const std::string webmAsValue = padded("\x1A\x45\xDF\xA3\x8B\x42\x86\x84webm\x42\x82\x83xyz");
  const std::string webmLonger = padded("\x1A\x45\xDF\xA3\x87\x42\x82\x85webmx");
  // Frame headers whose fields are not valid: MPEG audio of a free bit rate, a forbidden one, a
  // reserved sampling frequency or emphasis; ADTS with a
  // reserved sampling frequency or a frame shorter than its header; an ID3 tag whose size has
  // a high bit; a font whose directory does not add up; an icon without images or planes.
  const std::string freeRate = padded("\xFF\xFB\x00\x44");
  const std::string badRate = padded("\xFF\xFB\xF0\x44");
  const std::string reservedFrequency = padded("\xFF\xFB\x9C\x44");
  const std::string reservedEmphasis = padded("\xFF\xFB\x90\x46");
  const std::string adtsFrequency = padded("\xFF\xF1\x74\x40\x21\x3F\xFC");
  const std::string adtsShort = padded("\xFF\xF1\x50\x40\x00\x9F\xFC");
  const std::string id3Size = padded("ID3\x04\0\0\0\0\x80\x23");
  // Text that begins as some signatures' letters do, and compress's flags with unused bits.
  const std::string macText = padded("MAC address of the printer: 00");
  const std::string parText = padded("PAR1 is the first paragraph.");
  const std::string ttaText = padded("TTA1 meeting notes, and more.");
  const std::string vmdkText = padded("KDMV and other letters here.");
  const std::string pstText = padded("!BDN is no mail store at all");
  const std::string compressFlags = padded("\x1F\x9D\x70");
  std::string font = test::realHeader("ttf");
  font[7] = '\x80';  // a search range of 384 for 18 tables
  std::string icon = test::realHeader("ico");
  icon[4] = '\0';  // no image
  std::string planes = test::realHeader("ico");
  planes[10] = '\x02';
  for (const std::string& header : {riff,
                                    mif1,
                                    bigFtyp,
                                    longEbml,
                                    jpegLs,
                                    webmAsValue,
                                    webmLonger,
                                    freeRate,
                                    badRate,
                                    reservedFrequency,
                                    reservedEmphasis,
                                    adtsFrequency,
                                    adtsShort,
                                    id3Size,
                                    font,
                                    icon,
                                    planes,
                                    macText,
                                    parText,
                                    ttaText,
                                    vmdkText,
                                    pstText,
                                    compressFlags}) {
    ASSERT_EQ(header.size(), kHeaderSize);
    EXPECT_EQ(commonTypeOf(header), nullptr) << header;
  }
}

// The doctype is the one the EBML header names, wherever within the 32 bytes its element ends
// up: after the header's size in one byte or eight, with or without the elements before it.
TEST(CommonTypes, TheDocTypeIsTheOneTheEbmlHeaderNames) {
  const struct {
    std::string header;
    const char* extension;
  } cases[] = {
      {test::realHeader("webm"), "webm"},
      {test::realHeader("mkv"), "mkv"},
      {padded("\x1A\x45\xDF\xA3\x87\x42\x82\x84webm"), "webm"},
      {padded("\x1A\x45\xDF\xA3\x01\0\0\0\0\0\0\x1F\x42\x82\x84webm"), "webm"},
      {padded("\x1A\x45\xDF\xA3\x01\0\0\0\0\0\0\x1F\x42\x86\x81\x01\x42\x82\x88matroska"), "mkv"},
      // The first doctype counts; what follows it is not looked at.
      {padded("\x1A\x45\xDF\xA3\x87\x42\x82\x84webm\x42\x82\x88matroska"), "webm"},
      // A size of two bytes before it.
      {padded("\x1A\x45\xDF\xA3\x9F\x42\x86\x40\x01\x01\x42\x82\x84webm"), "webm"},
      // Trailing zero bytes are no part of the doctype, as GStreamer's muxer writes it.
      {padded("\x1A\x45\xDF\xA3\x9F\x42\x82\x89matroska\0\x42\x87\x81\x04"), "mkv"},
      {padded("\x1A\x45\xDF\xA3\x9F\x42\x82\x87webm\0\0\0\x42\x87\x81\x04"), "webm"},
      // ... but no other byte.
      {padded("\x1A\x45\xDF\xA3\x9F\x42\x82\x89matroskaX"), nullptr},
      {padded("\x1A\x45\xDF\xA3\x9F\x42\x82\x86webm\0x"), nullptr},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.header.size(), kHeaderSize);
    const CommonType* type = commonTypeOf(c.header);
    EXPECT_STREQ(type != nullptr ? type->extension : nullptr, c.extension) << c.header;
  }
}

struct CommonExample {
  const char* path;
  const char* type;  // whose real header the file has
  RepairOutcome outcome;
  const char* newName;  // for Renamed
};

constexpr auto S = RepairOutcome::Skipped;

// Paths are written with backslashes; under the '/' rules each backslash becomes a '/'.
constexpr CommonExample kCommonExamples[] = {
    // What today's downloads folder holds misnamed.
    {"download.php", "pdf", R, "download.pdf"},
    {"view", "pdf", R, "view.pdf"},
    {"archive.bin", "7z", R, "archive.7z"},
    {"archive.bin", "gz", R, "archive.gz"},
    {"song.dat", "flac", R, "song.flac"},
    {"movie.dat", "mp4", R, "movie.mp4"},
    {"image", "webp", R, "image.webp"},
    {"photo.webp", "jpg", R, "photo.jpg"},
    {"pic.png", "gif", R, "pic.gif"},
    {"song.mp3", "flac", R, "song.flac"},
    {"font.ttf", "woff2", R, "font.woff2"},
    // Right already, in any case: the type's own name, its family, what is built on it.
    {"doc.PDF", "pdf", U, ""},
    {"drawing.ai", "pdf", U, ""},
    {"photo.jfif", "jpg", U, ""},
    {"photo.JPEG", "jpg", U, ""},
    {"photo.jpe", "jpg", U, ""},
    {"stereo.mpo", "jpg", U, ""},
    {"anim.apng", "png", U, ""},
    {"src.tgz", "gz", U, ""},
    {"icon.svgz", "gz", U, ""},
    {"notes.xopp", "gz", U, ""},
    {"scene.blend", "gz", U, ""},
    // MP3 found by its tag or any frame header; a tag stands before other audio too.
    {"song.dat", "mp3-id3", R, "song.mp3"},
    {"song.dat", "mp3-mpeg25", R, "song.mp3"},
    {"song.mpga", "mp3", U, ""},
    {"song.flac", "mp3-id3", U, ""},
    {"song.aac", "mp3-id3v3", U, ""},
    {"song.flac", "mp3", R, "song.mp3"},
    {"tune.mp3", "aac", R, "tune.aac"},
    {"songmp3.txt", "mp3-mpeg2", R, "song.mp3"},
    // Fonts open under either name; a collection is no single font.
    {"font.otf", "ttf", U, ""},
    {"font.ttf", "otf", U, ""},
    {"font.ttf", "ttc", R, "font.ttc"},
    {"report.doc", "rtf", R, "report.rtf"},
    {"logo.png", "ico", R, "logo.ico"},
    // compress's one letter, in its programs' case; never split off.
    {"src.tar.dat", "Z", R, "src.tar.Z"},
    {"src.tar.z", "Z", U, ""},
    {"srcZ.txt", "Z", R, "srcZ.Z"},
    {"update.msu", "cab", U, ""},
    {"reads.bam", "gz", U, ""},  // BGZF: genome alignments, variant calls, their indexes
    {"calls.vcf.gz.tbi", "gz", U, ""},
    {"model.rds", "gz", U, ""},  // R
    {"session.RData", "gz", U, ""},
    {"words.dict.dz", "gz", U, ""},  // dictzip
    {"scene.blend", "zst", U, ""},
    {"root.TZST", "zst", U, ""},
    {"comic.cb7", "7z", U, ""},
    {"song.opus", "ogg", U, ""},
    {"song.oga", "ogg", U, ""},
    {"talk.spx", "ogg", U, ""},
    {"take.bwf", "wav", U, ""},
    {"clip.divx", "avi", U, ""},
    {"photo.heif", "heic", U, ""},
    {"movie.webm", "mkv", U, ""},
    {"talk.mka", "mkv", U, ""},
    {"clip.mkv", "webm", U, ""},
    // ISO media: told apart by brand, and never renamed from one of their names to another.
    {"song.dat", "m4a", R, "song.m4a"},
    {"clip.dat", "mov", R, "clip.mov"},
    {"call.dat", "3gp", R, "call.3gp"},
    {"movie.m4a", "mp4", U, ""},
    {"movie.mov", "mp4", U, ""},
    {"song.mp4", "m4a", U, ""},
    {"book.m4b", "m4a", U, ""},
    {"clip.mp4", "mov", U, ""},
    {"gopro.LRV", "mp4", U, ""},
    {"photo.dat", "heic", R, "photo.heic"},
    {"photo.mp4", "heic", R, "photo.heic"},
    {"photo.heic", "avif", R, "photo.avif"},
    {"movie.heic", "mp4", R, "movie.mp4"},
    // The four's names are the four's: over a common type they are wrong.
    {"report.docx", "pdf", R, "report.pdf"},
    {"comic.cbr", "7z", R, "comic.7z"},
    {"old.lzh", "xz", R, "old.xz"},
    // Names that run code are never left for another, whatever the file holds.
    {"setup.exe", "png", U, ""},
    {"setup.EXE", "png", U, ""},
    {"lib.dll", "gz", U, ""},
    {"saver.scr", "jpg", U, ""},
    {"x.com", "pdf", U, ""},
    {"run.bat", "7z", U, ""},
    {"run.cmd", "xz", U, ""},
    {"pkg.msi", "zst", U, ""},
    {"x.ps1", "gif", U, ""},
    {"x.sh", "gz", U, ""},
    {"x.jar", "7z", U, ""},
    {"x.apk", "png", U, ""},
    {"x.desktop", "pdf", U, ""},
    {"x.lnk", "jpg", U, ""},
    // The split: the canonical extension of three letters or more leaves the stem when two
    // bytes stay before it; two letters never do, nor the end of one of the type's longer names.
    {"photowebp.txt", "webp", R, "photo.webp"},
    {"xxwebp.txt", "webp", R, "xx.webp"},
    {"xwebp.txt", "webp", R, "xwebp.webp"},
    {"xxWEBP.txt", "webp", R, "xx.WEBP"},
    {"songflac.dat", "flac", R, "song.flac"},
    {"fontwoff2.bin", "woff2", R, "font.woff2"},
    {"fontwoff2.bin", "woff", R, "fontwoff2.woff"},
    {"fontwoff.bin", "woff2", R, "fontwoff.woff2"},
    {"xxpng.txt", "png", R, "xx.png"},
    {"foo.png.txt", "png", R, "foo..png"},
    {"backupgz.txt", "gz", R, "backupgz.gz"},
    {"backup7z.txt", "7z", R, "backup7z.7z"},
    {"mumbai.txt", "pdf", R, "mumbai.pdf"},
    {"photojpeg.txt", "jpg", R, "photojpeg.jpg"},
    {"foozst.txt", "zst", R, "foo.zst"},
    {"foo.tzst.txt", "zst", R, "foo.tzst.zst"},
    {"footzst.txt", "zst", R, "footzst.zst"},
    {"foobz2.txt", "bz2", R, "foo.bz2"},
    {"foo.tbz2.txt", "bz2", R, "foo.tbz2.bz2"},
    {"pic.apng.txt", "png", R, "pic.apng.png"},
    {"C:\\dl\\xwebp.txt", "webp", R, "C:\\dl\\x.webp"},
    {"C:\\webp.txt", "webp", R, "C:\\.webp"},
    // The rules of the four.
    {"movie.mkv.crdownload", "mkv", S, ""},
    {"a.webp.part", "webp", S, ""},
    {"set.7z.001", "7z", U, ""},
    {"set.gz.999", "gz", U, ""},
    {"set.7z.1000", "7z", R, "set.7z.7z"},
    {"a.b.longextension", "pdf", R, "a.b.pdf"},
    {"C:\\a.b\\download", "pdf", R, "C:\\a.b\\download.pdf"},
    {".txt", "png", R, ".png"},
    {"foo.", "png", R, "foo.png"},
    {"foo.r01", "7z", R, "foo.7z"},  // no numbered volumes but RAR's
};

class CommonTypeExamples : public testing::TestWithParam<NameRules> {};

TEST_P(CommonTypeExamples, GiveTheOutcomeAndNewNameOfTheTable) {
  const NameRules& rules = GetParam();
  for (const CommonExample& example : kCommonExamples) {
    const std::string path = withSeparator(example.path, rules.separator);
    const Decision decision = decideCommon(path, test::realHeader(example.type), rules);
    EXPECT_EQ(decision.outcome, example.outcome) << path << " / " << example.type;
    EXPECT_EQ(decision.newName, withSeparator(example.newName, rules.separator))
        << path << " / " << example.type;
  }
}

std::string upper(std::string text) {
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

std::vector<std::string> wordsOf(const char* list) {
  std::vector<std::string> words;
  std::string word;
  for (const char* at = list;; ++at) {
    if (*at == ' ' || *at == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*at == '\0') return words;
    } else {
      word += *at;
    }
  }
}

// Every row: what its names, and names that are no name of it, become.
TEST_P(CommonTypeExamples, EveryRowKeepsItsNamesAndGivesItsExtensionToOthers) {
  const NameRules& rules = GetParam();
  const std::string folder = withSeparator("C:\\dl\\", rules.separator);
  for (const CommonType& row : kCommonTypes) {
    const std::string header = test::headerOf(row);
    const std::string extension = row.extension;
    ASSERT_EQ(commonTypeOf(header), &row) << extension;
    EXPECT_EQ(decideCommon("x.dat", header, rules).newName, "x." + extension);
    EXPECT_EQ(decideCommon(folder + "x", header, rules).newName, folder + "x." + extension);
    std::vector<std::string> right = wordsOf(row.family);
    for (const std::string& word : wordsOf(row.containers)) right.push_back(word);
    for (const std::string& word : wordsOf(row.sharingStart)) right.push_back(word);
    for (const std::string& word : wordsOf(kRunsCode)) right.push_back(word);
    right.push_back(extension);
    right.push_back("001");
    for (const std::string& word : right) {
      for (const std::string& name : {"x." + word, "x." + upper(word), folder + "a.b." + word}) {
        EXPECT_EQ(decideCommon(name, header, rules).outcome, U) << name << " / " << extension;
      }
    }
    for (const char* name : {"x.crdownload", "x.GetRight", "x.part"}) {
      EXPECT_EQ(decideCommon(name, header, rules).outcome, S) << name << " / " << extension;
    }
    // A header without the row's clues is not of the row.
    EXPECT_EQ(decideCommon("x.dat", std::string(kHeaderSize, '\x01'), rules).outcome, U);
  }
}

INSTANTIATE_TEST_SUITE_P(NameRules, CommonTypeExamples,
                         testing::Values(test::kBackslash932, test::kSlashSingleByte),
                         [](const auto& info) {
                           return info.param.separator == '\\' ? std::string("Backslash932")
                                                               : std::string("SlashSingleByte");
                         });

// As for the four: letters that begin inside a double-byte character are not the type's.
TEST(CommonTypes, TheSplitNeverCutsADoubleByteCharacter) {
  const NameRules rules = test::kBackslash932;
  const std::string webp = test::realHeader("webp");
  // 0x83 0x77 is one character, whose second byte reads "w".
  EXPECT_EQ(decideCommon("ab\x83webp.txt", webp, rules).newName, "ab\x83webp.webp");
  EXPECT_EQ(decideCommon("ab\x83\x40webp.txt", webp, rules).newName, "ab\x83\x40.webp");
  EXPECT_EQ(decideCommon("ab\x83webp.txt", webp, test::kSlashSingleByte).newName, "ab\x83.webp");
}

TEST(CommonTypes, TheSplitCountsTheBytesOfUtf8Characters) {
  const NameRules rules = makeNameRules('\\', nullptr);
  const std::string webp = test::realHeader("webp");
  EXPECT_EQ(decideCommon("ポスターwebp.txt", webp, rules).newName, "ポスター.webp");
  EXPECT_EQ(decideCommon("äwebp.txt", webp, rules).newName, "ä.webp");  // ä is two bytes
  EXPECT_EQ(decideCommon("简体.webp", webp, rules).outcome, U);
  EXPECT_EQ(decideCommon("😀.jfif", test::realHeader("jpg"), rules).outcome, U);
}

// ---- What -a sees further in -----------------------------------------------------------------

const char* zipFormatExtension(const std::string& bytes, const char* extension) {
  std::string header = bytes;
  const std::size_t size = std::min(header.size(), kLongHeaderSize);
  header.resize(kLongHeaderSize, '\0');
  const auto* data = reinterpret_cast<const unsigned char*>(header.data());
  const ZipFormat* format = zipFormatOf(data, size, extension);
  return format != nullptr ? format->extension : nullptr;
}

// The first entries of what real producers write (python-docx, openpyxl, XlsxWriter,
// LibreOffice, odfpy, ebooklib, fastjar), and near misses.
TEST(ZipFormats, TheFirstEntriesTellTheFormat) {
  using test::zipStart;
  const std::string filler(40, '\x55');  // stands for deflated data
  const std::string far(600, '\x55');    // data that ends beyond the bytes read
  const std::string odt = "application/vnd.oasis.opendocument.text";
  const struct {
    const char* title;
    std::string zip;
    const char* extension;  // of the name the file has; null for none
    const char* told;       // null: no format
  } cases[] = {
      {"OpenDocument text", zipStart({{"mimetype", odt}, {"content.xml", filler, false, 8}}), "dat",
       "odt"},
      {"its template",
       zipStart({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet-template"}}), nullptr,
       "ots"},
      {"EPUB", zipStart({{"mimetype", "application/epub+zip"}}), "zip", "epub"},
      {"OpenOffice.org 1", zipStart({{"mimetype", "application/vnd.sun.xml.impress"}}), "x", "sxi"},
      {"a MIME type no row has", zipStart({{"mimetype", "application/x-unknown"}}), "dat", nullptr},
      {"a MIME type with more after it", zipStart({{"mimetype", odt + "\n"}}), "dat", nullptr},
      {"a MIME type cut short", zipStart({{"mimetype", odt.substr(0, 30)}}), "dat", nullptr},
      {"a MIME type deflated", zipStart({{"mimetype", odt, false, 8}}), "dat", nullptr},
      {"a MIME type beyond the bytes read", zipStart({{"mimetype", far + odt}}), "dat", nullptr},
      {"not the first entry", zipStart({{"a", "b"}, {"mimetype", odt}}), "dat", nullptr},
      // Office Open XML: the package's parts, then the application's.
      {"openpyxl",
       zipStart({{"docProps/app.xml", filler, false, 8},
                 {"docProps/core.xml", filler, false, 8},
                 {"xl/theme/theme1.xml", far, false, 8}}),
       "xls", "xlsx"},
      {"sizes after the data, as LibreOffice writes them",
       zipStart({{"_rels/.rels", filler, true, 8}, {"xl/workbook.xml", filler, true, 8}}), "dat",
       "xlsx"},
      {"Word",
       zipStart({{"[Content_Types].xml", filler, false, 8},
                 {"_rels/.rels", filler, false, 8},
                 {"word/document.xml", filler, false, 8}}),
       nullptr, "docx"},
      {"PowerPoint", zipStart({{"_rels/.rels", filler}, {"ppt/presentation.xml", filler}}), "bin",
       "pptx"},
      {"Visio", zipStart({{"[Content_Types].xml", filler}, {"visio/document.xml", filler}}), "bin",
       "vsdx"},
      {"the parts tell, whatever the name",
       zipStart({{"[Content_Types].xml", filler}, {"xl/workbook.xml", filler}}), "doc", "xlsx"},
      // Beyond the bytes read, the name tells which application's package it is; only the
      // name of that application's documents before.
      {"python-docx, as .doc", zipStart({{"[Content_Types].xml", far, false, 8}}), "doc", "docx"},
      {"XlsxWriter, as .XLS",
       zipStart({{"[Content_Types].xml", filler, false, 8}, {"_rels/.rels", far, false, 8}}), "XLS",
       "xlsx"},
      {"as .ppt", zipStart({{"_rels/.rels", filler, true, 8}, {"docProps/core.xml", far}}), "ppt",
       "pptx"},
      {"as .dat", zipStart({{"[Content_Types].xml", far, false, 8}}), "dat", nullptr},
      {"without a name's extension", zipStart({{"[Content_Types].xml", far}}), nullptr, nullptr},
      {"as a template's old name", zipStart({{"[Content_Types].xml", far}}), "xlt", nullptr},
      // Packages of other kinds, and ZIPs of folders that bear an application's name.
      {"3D Manufacturing", zipStart({{"[Content_Types].xml", filler}, {"3D/3dmodel.model", far}}),
       "doc", nullptr},
      {"XPS", zipStart({{"_rels/.rels", filler}, {"Documents/1/FixedDocument.fdoc", far}}), "xls",
       nullptr},
      {"a folder named word", zipStart({{"word/", ""}, {"word/notes.txt", filler}}), "doc",
       nullptr},
      // Java archives and Android packages keep the four's zip: their names run code.
      {"fastjar", zipStart({{"META-INF/", ""}, {"META-INF/MANIFEST.MF", filler}}), "dat", nullptr},
      {"an Android package", zipStart({{"AndroidManifest.xml", filler, false, 8}}), "dat", nullptr},
      {"a ZIP of anything", zipStart({{"notes.txt", filler}}), "doc", nullptr},
      {"no ZIP", std::string("Rar!\x1A\x07\x01") + filler, "doc", nullptr},
      {"a local header cut short", zipStart({{"[Content_Types].xml", ""}}).substr(0, 40), "doc",
       nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(zipFormatExtension(c.zip, c.extension), c.told) << c.title;
  }
}

// A tar's magic lies at byte 257: where a file delivered it, and no row of the 32 bytes took
// the header.
TEST(CommonTypes, ATarIsToldByItsMagicFurtherIn) {
  const auto tarOf = [](const char* magic, std::size_t magicLength, std::size_t size) {
    std::string tar(size, '\0');
    tar.replace(0, 9, "notes.txt");
    tar.replace(257, magicLength, magic, magicLength);
    return tar;
  };
  const struct {
    const char* title;
    std::string header;
    std::size_t delivered;
    const char* extension;
  } cases[] = {
      {"GNU tar", tarOf("ustar  \0", 8, 512), 512, "tar"},
      {"POSIX tar",
       tarOf("ustar\0"
             "00",
             8, 512),
       512, "tar"},
      {"its magic whole, and no more",
       tarOf("ustar\0"
             "00",
             8, 512),
       265, "tar"},
      {"its magic cut short",
       tarOf("ustar\0"
             "00",
             8, 512),
       264, nullptr},
      {"another version",
       tarOf("ustar\0"
             "01",
             8, 512),
       512, nullptr},
      {"the 32 bytes of another row", "%PDF-1.4" + tarOf("ustar  \0", 8, 512).substr(8), 512,
       "pdf"},
  };
  for (const auto& c : cases) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.header.data());
    const CommonType* found = commonTypeOf(c.header.substr(0, kHeaderSize));
    for (const CommonType& row : kCommonTypesFurtherIn) {
      if (found == nullptr && carries(bytes, row, c.delivered)) found = &row;
    }
    EXPECT_STREQ(found != nullptr ? found->extension : nullptr, c.extension) << c.title;
  }
  // Its names: the database's formats built on tar keep theirs.
  char newName[platform::kMaxPath] = "";
  const std::string tar = tarOf(
      "ustar\0"
      "00",
      8, 512);  // the POSIX row's
  const auto* bytes = reinterpret_cast<const unsigned char*>(tar.data());
  for (const char* name : {"x.tar", "x.TAR", "x.gtar", "x.ova", "x.cbt", "x.gem", "x.exe"}) {
    EXPECT_EQ(planRepair(name, bytes, kCommonTypesFurtherIn[0], test::kSlashSingleByte, newName,
                         tar.size()),
              U)
        << name;
  }
  EXPECT_EQ(planRepair("src.dat", bytes, kCommonTypesFurtherIn[0], test::kSlashSingleByte, newName,
                       tar.size()),
            R);
  EXPECT_STREQ(newName, "src.tar");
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
