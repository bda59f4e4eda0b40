// Which listed names can be handed back to the file calls, decided on the bytes under each set
// of name rules: backslash with code page 932, backslash with a single-byte code page, and '/'
// with either.
#include <gtest/gtest.h>

#include "runs/listed_name.h"
#include "support/test_support.h"

namespace dovrin {
namespace {

const NameRules kBackslashSingleByte = makeNameRules('\\', nullptr);
const NameRules kSlash932 = makeNameRules('/', kShiftJisLeadRanges);
// With the superscript digits of device names as code page 1252 and UTF-8 spell them; code page
// 932 has none.
const char* const kSuperscripts1252[] = {"\xB9", "\xB2", "\xB3"};
const char* const kSuperscriptsUtf8[] = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
const NameRules kBackslash1252 = makeNameRules('\\', nullptr, kSuperscripts1252);
const NameRules kBackslashUtf8 = makeNameRules('\\', nullptr, kSuperscriptsUtf8);

struct Case {
  const char* name;
  bool backslash932;
  bool backslashSingleByte;
  bool slash;  // the same with and without lead bytes: POSIX refuses only '/'
};

constexpr Case kCases[] = {
    {"foo.txt", true, true, true},
    {"a.b c.txt", true, true, true},
    {"download", true, true, true},
    {"del\x7F.txt", true, true, true},
    // Second bytes 0x5C and 0x7C belong to their characters.
    {"\x95\x5C.txt", true, false, true},  // a kanji, followed by ".txt"
    {"\x83\x5C.txt", true, false, true},  // a katakana
    {"x.\x94\x5C", true, false, true},    // ends in a second byte 0x5C
    {"\x81\x7C", true, false, true},      // a minus sign: '|' as second byte
    {"\x95\x5C\\x", false, false, true},  // a backslash of its own after one that is not
    // What best fit and Linux names make of names that are legal where they are stored.
    {"x\\..\\..\\victim.jar", false, false, true},
    {"sub\\b.txt", false, false, true},
    {"c:probe.dat", false, false, true},
    {"Z:\\tmp\\outside\\app.jar", false, false, true},
    {"\x89\xBF\x8A\x69\\980.txt", false, false, true},  // U+00A5 after two kanji, under 932
    {"x\xA5..\xA5..\xA5victim.jar", true, true, true},  // the same U+00A5 under 1252
    {"a/b.txt", false, false, false},
    {"*.jar", false, false, true},
    {"q?x", false, false, true},
    {"a\"b", false, false, true},
    {"l<g>", false, false, true},
    {"p|q", false, false, true},
    {"ctl\x01x", false, false, true},
    {"tab\tx", false, false, true},
    {"\x1F", false, false, true},
    // Opened without their trailing dot or space, they reach a twin.
    {"good.zip.", false, false, true},
    {"trail ", false, false, true},
    {".", false, false, true},
    {"..", false, false, true},
    {".hidden", true, true, true},
    // A lead byte without a second byte is no character of code page 932.
    {"abc\x81", false, true, true},
    {"abc\x81.", false, false, true},
    {"\x81:x", false, false, true},
    {"caf\xE9.txt", false, true, true},  // an e with acute under 1252, a lead byte under 932
    // UTF-8, which has no lead bytes: 表.txt, ポス.zip, and a name whose best fit would be a
    // traversal, x∕..∕y, spelled exactly. Under 932 the bytes of ∕ end in a lead byte before a
    // dot.
    {"\xE8\xA1\xA8.txt", true, true, true},
    {"\xE3\x83\x9D\xE3\x82\xB9.zip", true, true, true},
    {"x\xE2\x88\x95..\xE2\x88\x95y", false, true, true},
    {"\xE8\xA1\xA8.", false, false, true},
    {"", false, false, false},
};

TEST(ListedName, NamesItsOwnEntryOnlyWhenNothingInItReadsAsPathSyntax) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.name)));
    EXPECT_EQ(namesItsOwnEntry(c.name, test::kBackslash932), c.backslash932);
    EXPECT_EQ(namesItsOwnEntry(c.name, kBackslashSingleByte), c.backslashSingleByte);
    EXPECT_EQ(namesItsOwnEntry(c.name, test::kSlashSingleByte), c.slash);
    EXPECT_EQ(namesItsOwnEntry(c.name, kSlash932), c.slash);
  }
}

// A path as it was given, dropped or typed: with the backslash, a component that ends in a dot
// or a space is read as its twin, and a colon after the drive part names a stream.
TEST(GivenPath, NamesItsOwnEntryOnlyWhereNoComponentOrStreamReadsAsAnother) {
  const struct {
    const char* path;
    bool backslash;  // under 932 and a single-byte code page alike
  } cases[] = {
      {"C:\\dl\\a.txt", true},
      {"c:a.txt", true},  // relative to drive C:'s current folder
      {"\\\\server\\share\\a.txt", true},
      {"\\\\?\\C:\\dl\\a.txt", true},
      {"..\\..\\dl\\.\\a.txt", true},
      {".hidden", true},
      {"a.b\\c.d", true},
      {"\x95\x5C\\a.txt", true},  // a folder whose name ends in a second byte 0x5C
      {"C:\\dl\\", true},         // no file part: that is the caller's to refuse
      {"C:\\top\\dir.\\in.txt", false},
      {"C:\\top\\dir \\in.txt", false},
      {"C:\\dl\\good.zip.", false},
      {"C:\\dl\\trail ", false},
      {"...\\a.txt", false},
      {"dir.\\", false},
      {"C:\\dl\\report.docx::$DATA", false},
      {"C:\\dl\\part.r01:hidden.txt", false},
      {"report.docx:zone", false},
      {"\\\\?\\C:\\x:y", false},
      {"C:\\dl\\c:probe.dat", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.path)));
    EXPECT_EQ(namesItsOwnPath(c.path, test::kBackslash932), c.backslash);
    EXPECT_EQ(namesItsOwnPath(c.path, kBackslashSingleByte), c.backslash);
    // With '/' the same bytes are one file name, or folders, that POSIX takes as they are.
    EXPECT_TRUE(namesItsOwnPath(c.path, test::kSlashSingleByte));
    EXPECT_TRUE(namesItsOwnPath(c.path, kSlash932));
  }
}

// Windows opens a device, not a file, for a reserved name, whatever folder holds it ("Naming
// Files, Paths, and Namespaces"); POSIX names are only names.
TEST(ListedName, NamesNoEntryWhereWindowsReadsADevice) {
  const struct {
    const char* name;
    bool backslash932, backslash1252, backslashUtf8;
  } cases[] = {
      {"CON", false, false, false},
      {"con", false, false, false},
      {"Con.txt", false, false, false},
      {"PRN.rar", false, false, false},
      {"aux", false, false, false},
      {"NUL", false, false, false},
      {"nul.tar.gz", false, false, false},
      {"NUL .txt", false, false, false},  // the spaces before the extension are dropped
      {"NUL  ..txt", false, false, false},
      {"COM0", false, false, false},
      {"COM7.txt", false, false, false},
      {"com9.zip", false, false, false},
      {"COM1 .rar", false, false, false},
      {"LPT0", false, false, false},
      {"LPT3.zip", false, false, false},
      {"lpt9", false, false, false},
      {"CONIN$", false, false, false},
      {"conout$.txt", false, false, false},
      // The superscript digits, as each code page spells them: 932 spells none, and its
      // single-byte katakana 0xB9 and 0xC2 0xB3 are other characters.
      {"COM\xB9.txt", true, false, true},
      {"lpt\xB3", true, false, true},
      {"COM\xC2\xB9.txt", true, true, false},
      {"LPT\xC2\xB2", true, true, false},
      {"COM\xC2\xB9\xC2\xB9", true, true, true},
      // Names that only look like them.
      {"COM10.txt", true, true, true},
      {"COM", true, true, true},
      {"LPT.txt", true, true, true},
      {"COMA.txt", true, true, true},
      {"COM-1", true, true, true},
      {"CONSOLE.txt", true, true, true},
      {"NULL", true, true, true},
      {"AUXI.txt", true, true, true},
      {"CONIN", true, true, true},
      {"CON$", true, true, true},
      {" NUL.txt", true, true, true},
      {"x.CON", true, true, true},
      {"my NUL.txt", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.name)));
    EXPECT_EQ(namesItsOwnEntry(c.name, test::kBackslash932), c.backslash932);
    EXPECT_EQ(namesItsOwnEntry(c.name, kBackslash1252), c.backslash1252);
    EXPECT_EQ(namesItsOwnEntry(c.name, kBackslashUtf8), c.backslashUtf8);
    EXPECT_TRUE(namesItsOwnEntry(c.name, test::kSlashSingleByte));
    EXPECT_TRUE(namesItsOwnEntry(c.name, kSlash932));
  }
}

// Windows reads '/' as '\\' in a path, and a path in the device namespace, with a reserved name
// as any component, or on a server's share of pipes, as no file on a disk.
TEST(GivenPath, ReachesOnlyFilesOnADisk) {
  const struct {
    const char* path;
    bool backslash;  // under every code page
  } cases[] = {
      // Twins behind a forward slash, doubled or not.
      {"Y:\\d\\dir./in1.txt", false},
      {"Y:/d/dir.//in2.txt", false},
      {"Y:/d/dir /in.txt", false},
      {"dir.//x", false},
      {"Y:/d/dir/in1.txt", true},
      {"Y:\\d\\dir//in1.txt", true},
      // The device namespace, in every spelling Windows reads.
      {"\\\\.\\pipe\\p1", false},
      {"\\\\?\\pipe\\p1", false},
      {"//./pipe/p1", false},
      {"\\/.\\pipe\\p1", false},
      {"//?/pipe/p1", false},
      {"\\\\?\\GLOBALROOT\\Device\\NamedPipe\\p1", false},
      {"\\\\.\\PIPE\\p1", false},
      {"\\\\.\\GLOBALROOT\\Device\\HarddiskVolume1\\a.txt", false},
      {"\\??\\pipe\\p1", false},
      {"/?\?/C:/a.txt", false},
      {"\\\\??\\C:\\a.txt", false},
      {"\\\\.\\COM3", false},
      {"\\\\?\\COM4", false},
      {"//./COM5", false},
      {"\\\\.\\LPT2", false},
      {"\\\\.\\NUL", false},
      {"\\\\.\\C:\\dl\\a.txt", false},
      {"\\\\.\\C:", false},
      {"\\\\?\\C:", false},  // the volume itself
      {"\\\\?\\C:a.txt", false},
      {"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\a.txt", false},
      {"\\\\.", false},
      {"\\\\?", false},
      {"\\\\?\\", false},
      {"\\\\?\\UNC", false},
      // A server's pipes and mailslots.
      {"\\\\server\\pipe\\p1", false},
      {"//localhost/PIPE/p1", false},
      {"\\\\?\\UNC\\server\\Pipe\\p1", false},
      {"\\\\server\\mailslot\\m", false},
      {"\\\\server\\pipe", false},
      // A reserved name as any component.
      {"C:\\dl\\COM7.txt", false},
      {"C:\\dl\\nul", false},
      {"C:/dl/LPT3.zip", false},
      {"C:\\CON\\a.txt", false},
      {"C:\\dl\\aux.d\\", false},
      {"COM6.rar", false},
      {"C:COM1", false},
      {"\\\\server\\share\\NUL .txt", false},
      {"\\\\?\\C:\\dl\\CONOUT$", false},
      // Files on disks and shares.
      {"\\\\?\\C:\\dl\\a.txt", true},
      {"//?/C:/dl/a.txt", true},
      {"\\\\?\\UNC\\server\\share\\a.txt", true},
      {"\\\\?\\unc\\server\\share", true},
      {"//server/share/a.txt", true},
      {"\\\\server\\pipes\\a.txt", true},
      {"\\\\server\\share\\pipe\\a.txt", true},
      {"C:\\dl\\COM10.txt", true},
      {"C:\\dl\\COM6*", true},  // a pattern; what it matches is the listing's to check
      {"C:\\NULL\\CONSOLE.txt", true},
      {"C:\\dl\\", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.path)));
    EXPECT_EQ(namesItsOwnPath(c.path, test::kBackslash932), c.backslash);
    EXPECT_EQ(namesItsOwnPath(c.path, kBackslash1252), c.backslash);
    EXPECT_EQ(namesItsOwnPath(c.path, kBackslashUtf8), c.backslash);
    EXPECT_TRUE(namesItsOwnPath(c.path, test::kSlashSingleByte));
    EXPECT_TRUE(namesItsOwnPath(c.path, kSlash932));
  }
  // The superscript digits as the code page spells them.
  EXPECT_FALSE(namesItsOwnPath("C:\\dl\\COM\xB9.txt", kBackslash1252));
  EXPECT_TRUE(namesItsOwnPath("C:\\dl\\COM\xB9.txt", kBackslashUtf8));
  EXPECT_FALSE(namesItsOwnPath("C:\\dl\\LPT\xC2\xB3", kBackslashUtf8));
  EXPECT_TRUE(namesItsOwnPath("C:\\dl\\LPT\xC2\xB3", kBackslash1252));
}

}  // namespace
}  // namespace dovrin
