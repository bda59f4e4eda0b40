// The real dovrin.exe, started with exact command lines on real files, as the shell starts it
// when files are dropped on its icon.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/system.h"
#include "support/test_support.h"
#include "win32/pipe_server.h"
#include "win32/program_runs.h"

namespace dovrin {
namespace {

using test::headerOf;
using test::Listing;
using test::row;

// DOVRIN_EXE holds the program's Linux path.
std::string programPath() {
  const std::wstring wide = test::programPath("DOVRIN_EXE");
  return std::string(wide.begin(), wide.end());
}

// The code page the program runs under: UTF-8 where it carries its manifest (DOVRIN_EXE_UTF8
// says so), otherwise the system's, which is this test's too.
UINT programCodePage() {
  const char* utf8 = std::getenv("DOVRIN_EXE_UTF8");
  return utf8 != nullptr && std::string(utf8) == "1" ? CP_UTF8 : GetACP();
}

// Starts the program with `tail` behind its quoted name, in `folder`, and gives its exit code.
// The line is 8-bit text of the test's code page, which the program receives as CreateProcessA
// would hand it over: converted by that code page.
DWORD run(const std::string& tail, const std::string& folder, bool glued = false) {
  const std::string line = "\"" + programPath() + "\"" + (glued ? "" : " ") + tail;
  std::wstring wide(line.size() + 1, L'\0');
  wide.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, line.c_str(), -1, wide.data(),
                                                           static_cast<int>(wide.size()))) -
              1);
  PROCESS_INFORMATION process;
  if (!test::startWithLine(test::programPath("DOVRIN_EXE"), wide, folder, &process)) return 999;
  return test::waitForExit(process);
}

// The same with a UTF-16 tail, as the shell starts the program with names dropped on it.
DWORD run(const std::wstring& tail, const test::fs::path& folder) {
  PROCESS_INFORMATION process;
  if (!test::startProgram(test::programPath("DOVRIN_EXE"), tail, folder, &process)) return 999;
  return test::waitForExit(process);
}

// The lines of `events` that start with `kind`.
std::vector<std::string> only(const std::vector<std::string>& events, const std::string& kind) {
  std::vector<std::string> kept;
  for (const std::string& event : events) {
    if (event.rfind(kind, 0) == 0) kept.push_back(event);
  }
  return kept;
}

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(programPath().empty()) << "DOVRIN_EXE is not set";
    test::takeProgramEvents();
  }
  // Whatever else a case checks, the program made no call that Windows refuses, and opened
  // nothing that would let a pipe's server act as the user.
  void TearDown() override {
    test::markNotOnTheMachine({});
    checkEvents(test::takeProgramEvents());
  }
  static void checkEvents(const std::vector<std::string>& events) {
    EXPECT_EQ(only(events, "misuse: "), std::vector<std::string>{});
    EXPECT_EQ(only(events, "impersonable: "), std::vector<std::string>{});
  }
  // What the program opened since the last look, by the paths it gave CreateFile.
  static std::vector<std::string> opened() {
    const std::vector<std::string> events = test::takeProgramEvents();
    checkEvents(events);
    return only(events, "open: ");
  }
  std::string folder() const { return dir_.path().string(); }
  std::string quoted(const std::string& name) const { return "\"" + (dir_ / name) + "\""; }
  void write(const std::string& name, const std::string& bytes) const {
    test::writeFile(dir_.path() / name, bytes);
  }
  Listing files() const { return test::listing(dir_.path()); }

  struct Case {
    const char* name;
    std::string content;
    const char* after;  // the name the file is to have afterwards
  };
  // Writes each case's file, names them all on one command line, and checks each file's name
  // afterwards, its bytes unchanged.
  void runOnAll(const std::initializer_list<Case>& cases) {
    std::string tail;
    Listing expected;
    for (const Case& c : cases) {
      write(c.name, c.content);
      tail += quoted(c.name) + " ";
      expected[c.after] = c.content;
    }
    EXPECT_EQ(run(tail, folder()), 0u);
    EXPECT_EQ(files(), expected);
  }

  test::TempDir dir_{"Z:\\tmp"};  // full paths through the Linux file system
  const std::string rar_ = headerOf(row("rar"));
  const std::string zip_ = headerOf(row("zip"));
  const std::string lzh_ = headerOf(row("lzh"));
};

TEST_F(EndToEnd, RepairsEachFileItsFullPathNames) {
  const std::string lzh = headerOf(row("lzh")), mp3 = headerOf(row("mp3"));
  const std::string padded = std::string("\xFF\xFB\x92\x44") + std::string(28, '\0');
  const std::string lhAtZero = "-lh" + std::string(29, '\0');
  runOnAll({
      {"a1.txt", rar_, "a1.rar"},
      {"x.zip", lzh, "x.lzh"},
      {"song.dat", mp3, "song.mp3"},
      {"keep.RAR", rar_, "keep.RAR"},
      {"vol.r01", rar_, "vol.r01"},
      {"vol.R99", rar_, "vol.R99"},
      {"short.r0", rar_, "short.rar"},
      {"foorar.txt", rar_, "foo.rar"},
      {"xrar.txt", rar_, "x.rar"},
      {"xxRAR.txt", rar_, "xx.RAR"},
      {"bar.rar.txt", rar_, "bar..rar"},
      {"v.r01.txt", rar_, "v..r01"},
      {"mylzh.dat", lzh, "my.lzh"},
      {"foor01.txt", rar_, "foo.r01"},
      {"y.zip", zip_, "y.zip"},
      {"padded.dat", padded, "padded.dat"},
      {"lh0.zip", lhAtZero, "lh0.zip"},
      {"small.txt", rar_.substr(0, 31), "small.txt"},
      {"d.GetRight", std::string(32, '\0'), "d.GetRight"},
      {"e.txt", "", "e.txt"},
      {"download", zip_, "download.zip"},
      {"a.b.longextension", zip_, "a.b.zip"},
      {"c.GetRight.rar", rar_, "c.GetRight.rar"},
  });
}

TEST_F(EndToEnd, AModernDownloadFolderKeepsWhatIsRightAndRepairsTheRest) {
  const std::string lzh = headerOf(row("lzh"));
  runOnAll({
      {"report.docx", zip_, "report.docx"},
      {"book.epub", zip_, "book.epub"},
      {"lib.jar", zip_, "lib.jar"},
      {"app.apk", zip_, "app.apk"},
      {"pkg-1.0-py3-none-any.whl", zip_, "pkg-1.0-py3-none-any.whl"},
      {"comic.cbr", rar_, "comic.cbr"},
      {"old.lha", lzh, "old.lha"},
      {"movie.zip.crdownload", zip_, "movie.zip.crdownload"},
      {"film.part", rar_, "film.part"},
      {"x.rar.!ut", rar_, "x.rar.!ut"},
      {"set.zip.001", zip_, "set.zip.001"},
      {"set.zip.002", zip_, "set.zip.002"},
      {"plain.txt", zip_, "plain.zip"},
      {"wrong.docx", rar_, "wrong.rar"},
  });
}

TEST_F(EndToEnd, TakesQuotedNamesWithSpacesAndTextGluedToTheirQuotes) {
  write("my file.txt", zip_);
  write("next.txt", rar_);
  EXPECT_EQ(run(quoted("my file.txt") + (dir_ / "next.txt"), folder()), 0u);
  EXPECT_EQ(files(), (Listing{{"my file.zip", zip_}, {"next.rar", rar_}}));
}

TEST_F(EndToEnd, TextGluedToTheProgramsQuotedNameIsTheFirstToken) {
  write("glued.txt", rar_);
  EXPECT_EQ(run("glued.txt", folder(), /*glued=*/true), 0u);
  EXPECT_EQ(files(), (Listing{{"glued.rar", rar_}}));
}

TEST_F(EndToEnd, AShortAliasBecomesTheLongName) {
  test::TempDir onC;  // drive C: of the prefix, where Wine makes 8.3 aliases
  test::writeFile(onC.path() / "longfilename.txt", rar_);
  char alias[MAX_PATH];
  ASSERT_GT(GetShortPathNameA((onC / "longfilename.txt").c_str(), alias, sizeof alias), 0u);
  ASSERT_NE(std::string(alias), onC / "longfilename.txt");
  EXPECT_EQ(run(alias, onC.path().string()), 0u);
  EXPECT_EQ(test::listing(onC.path()), (Listing{{"longfilename.rar", rar_}}));
}

TEST_F(EndToEnd, TheStoredCaseOfTheNameIsKept) {
  write("Foo.txt", zip_);
  EXPECT_EQ(run(dir_ / "FOO.TXT", folder()), 0u);
  EXPECT_EQ(files(), (Listing{{"Foo.zip", zip_}}));
}

TEST_F(EndToEnd, ADroppedDriveNamesNoFileAndTheRunGoesOn) {
  write("after.txt", rar_);
  EXPECT_EQ(run("Z:\\ " + folder() + "\\ " + quoted("after.txt"), folder()), 0u);
  EXPECT_EQ(files(), (Listing{{"after.rar", rar_}}));
}

TEST_F(EndToEnd, AWildcardStandsForItsFirstMatch) {
  write("w1.dat", zip_);
  write("w2.dat", zip_);
  EXPECT_EQ(run("w*.dat", folder()), 0u);
  const Listing after = files();
  EXPECT_EQ(after.count("w1.zip") + after.count("w2.zip"), 1u);
  EXPECT_EQ(after.count("w1.dat") + after.count("w2.dat"), 1u);
  EXPECT_EQ(run("w*.dat w*.dat", folder()), 0u);
  EXPECT_EQ(files(), (Listing{{"w1.zip", zip_}, {"w2.zip", zip_}}));
}

TEST_F(EndToEnd, AnExistingTargetIsNeverReplaced) {
  write("t.txt", rar_);
  write("t.rar", "precious");
  EXPECT_EQ(run(quoted("t.txt"), folder()), 0u);
  EXPECT_EQ(files(), (Listing{{"t.rar", "precious"}, {"t.txt", rar_}}));
}

TEST_F(EndToEnd, NothingToDoStillEndsWithZero) {
  EXPECT_EQ(run(quoted("missing.txt") + " \"\" " + folder(), folder()), 0u);
  EXPECT_EQ(files(), Listing{});
}

// Dropped together, each misnamed file is repaired where the program's code page spells its
// name exactly, which UTF-8 does for every name, and is passed over where it does not; right
// names and files of no known type stay.
TEST_F(EndToEnd, NamesInAnyScriptAreRepairedWhereTheProgramsCodePageSpellsThem) {
  std::wstring tail;
  for (const test::ScriptName& file : test::scriptNames()) {
    test::writeFile(dir_.path() / file.name, test::contentOf(file));
    tail += L"\"" + (dir_.path() / file.name).wstring() + L"\" ";
  }
  EXPECT_EQ(run(tail, dir_.path()), 0u);
  EXPECT_EQ(test::wideListing(dir_.path()), test::expectedAfter(programCodePage()));
}

// A file that is not on the machine (a cloud drive's placeholder, marked so by the rules layer,
// as Wine marks none) is read when it is dropped: the user asked for it.
TEST_F(EndToEnd, ADroppedFileNotOnTheMachineIsReadAndRepaired) {
  write("cloud.txt", rar_);
  write("virtual.dat", zip_);
  write("offline.txt", rar_);
  test::markNotOnTheMachine({{L"cloud.txt", 0x400000},
                             {L"virtual.dat", 0x40000},
                             {L"offline.txt", FILE_ATTRIBUTE_OFFLINE}});
  EXPECT_EQ(run(quoted("cloud.txt") + " " + quoted("virtual.dat") + " " + quoted("offline.txt"),
                folder()),
            0u);
  EXPECT_EQ(files(), (Listing{{"cloud.rar", rar_}, {"offline.rar", rar_}, {"virtual.zip", zip_}}));
  std::vector<std::string> recalls = only(test::takeProgramEvents(), "recalled: ");
  std::sort(recalls.begin(), recalls.end());
  EXPECT_EQ(recalls, (std::vector<std::string>{"recalled: cloud.txt", "recalled: offline.txt",
                                               "recalled: virtual.dat"}));
}

// Windows reads a component that ends in a dot or a space without it, and "name::$DATA" as the
// file's main stream: each dropped path below would reach another entry than the one it names,
// or rename a stream's name. Each names no file; the twins they would reach stay as they are.
TEST_F(EndToEnd, ADroppedPathThatReadsAsAnotherEntryNamesNoFile) {
  const test::fs::path exact = test::withoutNormalizing(dir_.path());
  for (const char* folder : {"dir", "dir.", "sp "}) test::fs::create_directory(exact / folder);
  test::writeFile(exact / "dir" / "in.txt", rar_);
  test::writeFile(exact / "dir." / "in.txt", zip_);
  test::writeFile(exact / "sp " / "in.txt", zip_);
  test::writeFile(exact / "twin.txt", rar_);
  test::writeFile(exact / "twin.txt.", zip_);
  test::writeFile(exact / "report.docx", zip_);
  const Listing before = files();
  std::string forward = dir_ / "dir.//in.txt";
  std::replace(forward.begin(), forward.end(), '\\', '/');
  EXPECT_EQ(run(quoted("dir.\\in.txt") + " " + quoted("sp \\in.txt") + " " + quoted("twin.txt.") +
                    " " + quoted("report.docx::$DATA") + " " + quoted("report.docx:x.zip") + " " +
                    quoted("dir./in.txt") + " " + quoted("sp /in.txt") + " \"" + forward + "\"",
                folder()),
            0u);
  EXPECT_EQ(files(), before);
  EXPECT_EQ(only(test::takeProgramEvents(), "stream: "), std::vector<std::string>{});
  // The twins themselves, named so, are repaired.
  EXPECT_EQ(run(quoted("dir\\in.txt") + " " + quoted("twin.txt"), folder()), 0u);
  Listing after = before;
  after.erase("dir/in.txt");
  after.erase("twin.txt");
  after["dir/in.rar"] = rar_;
  after["twin.rar"] = rar_;
  EXPECT_EQ(files(), after);
}

// A dropped file's full path is held in MAX_PATH bytes, with its terminator: one of 259
// characters is repaired, a longer one is passed over, whatever Windows allows (the shipped
// program on Windows 10 version 1607 and later with long paths enabled, as the rules layer
// holds it to, gets them; the program without its manifest does not).
TEST_F(EndToEnd, ADroppedFileIsRepairedWhileItsFullPathFitsMaxPath) {
  const std::string base = folder() + "\\";
  const std::string deep = base + std::string(240 - base.size(), 'd');
  ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr));
  const std::string fits = std::string(259 - deep.size() - 5, 'f') + ".txt";
  const std::string over = std::string(fits.size() + 1, 'o') + ".txt";
  for (const bool systemEnables : {false, true}) {
    SCOPED_TRACE(systemEnables ? "long paths enabled" : "long paths not enabled");
    test::writeFile(deep + "\\" + fits, rar_);
    test::writeFile(deep + "\\" + over, rar_);
    SetEnvironmentVariableW(L"DOVRIN_LONG_PATHS_ENABLED", systemEnables ? L"1" : nullptr);
    EXPECT_EQ(run(quoted(deep.substr(base.size()) + "\\" + fits) + " " +
                      quoted(deep.substr(base.size()) + "\\" + over),
                  folder()),
              0u);
    SetEnvironmentVariableW(L"DOVRIN_LONG_PATHS_ENABLED", nullptr);
    EXPECT_EQ(test::listing(deep),
              (Listing{{fits.substr(0, fits.size() - 4) + ".rar", rar_}, {over, rar_}}));
    test::removeTree(deep);
    ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr));
  }
}

// A path in the device namespace, in any of the spellings Windows reads, opens a pipe or a
// device, not a file: none is opened, not even to be refused by its kind. The pipe counts who
// connects, and the devices lead to it.
TEST_F(EndToEnd, ADroppedPathToADeviceOrAPipeOpensNothing) {
  const test::PipeServer pipe(L"dovrin-dropped");
  const test::DevicesLeadingTo devices(pipe, {L"COM3", L"COM4", L"COM5", L"LPT2"});
  std::wstring pipeName = pipe.name();
  std::wstring tail;
  for (const std::wstring& path : {
           L"\\\\.\\pipe\\" + pipeName,
           L"\\\\?\\pipe\\" + pipeName,
           L"//./pipe/" + pipeName,
           L"\\\\?\\GLOBALROOT\\Device\\NamedPipe\\" + pipeName,
           L"\\\\.\\PIPE\\" + pipeName,
           L"\\\\.\\pipe\\x\\..\\" + pipeName,
           L"\\?\?\\pipe\\" + pipeName,
           L"\\\\localhost\\pipe\\" + pipeName,
           std::wstring(L"\\\\.\\COM3"),
           std::wstring(L"\\\\?\\COM4"),
           std::wstring(L"//./COM5"),
           std::wstring(L"\\\\.\\LPT2"),
           std::wstring(L"\\\\.\\NUL"),
           std::wstring(L"NUL"),
           std::wstring(L"com3.txt"),
           (dir_.path() / L"LPT2.rar").wstring(),
       }) {
    tail += L"\"" + path + L"\" ";
  }
  write("after.txt", rar_);
  EXPECT_EQ(run(tail + L"after.txt", dir_.path()), 0u);
  EXPECT_EQ(pipe.connections(), 0);
  EXPECT_EQ(opened(), std::vector<std::string>{"open: " + (dir_ / "after.txt")});
  EXPECT_EQ(files(), (Listing{{"after.rar", rar_}}));
}

// A pattern's first match is a file ("COM6.rar", which Linux and WSL can hold), but opened by
// its name it is the device; a name that only looks like one is repaired.
TEST_F(EndToEnd, APatternWhoseMatchNamesADeviceOpensNothing) {
  const test::PipeServer pipe(L"dovrin-pattern");
  const test::DevicesLeadingTo devices(pipe, {L"COM6"});
  const test::fs::path exact = test::withoutNormalizing(dir_.path());
  test::writeFile(exact / "COM6.rar", rar_);
  test::writeFile(exact / "COM10.txt", zip_);
  EXPECT_EQ(run(quoted("COM6*") + " " + quoted("COM6.*") + " " + quoted("COM1?.txt"), folder()),
            0u);
  EXPECT_EQ(pipe.connections(), 0);
  EXPECT_EQ(opened(), std::vector<std::string>{"open: " + (dir_ / "COM10.txt")});
  EXPECT_EQ(files(), (Listing{{"COM10.zip", zip_}, {"COM6.rar", rar_}}));
}

TEST_F(EndToEnd, TheSecondByteOfADoubleByteCharacterIsNoSeparator) {
  if (GetACP() != 932) GTEST_SKIP() << "needs the Japanese ANSI code page";
  const std::string name = (dir_ / "a.b") + "\x95\x5C";  // "a.b" and a kanji
  const HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError() << " " << name;
  DWORD written = 0;
  WriteFile(file, zip_.data(), static_cast<DWORD>(zip_.size()), &written, nullptr);
  CloseHandle(file);
  EXPECT_EQ(run("\"" + name + "\"", folder()), 0u);
  EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(test::readFile(dir_ / "a.zip"), zip_);
}

}  // namespace
}  // namespace dovrin
