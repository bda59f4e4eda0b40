// What the Win32 side of the seam gives, checked against the real system under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "repair/repair.h"
#include "runs/runs.h"
#include "shell/profile_store.h"
#include "support/registry_sandbox.h"
#include "support/test_support.h"
#include "support/windows_rules_win32.h"
#include "win32/pipe_server.h"

namespace dovrin {
namespace {

using test::Listing;

TEST(ActiveNameRules, FollowTheAnsiCodePage) {
  if (const char* expected = std::getenv("DOVRIN_EXPECT_ACP")) {
    ASSERT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
  }
  const NameRules& rules = platform::nameRules();
  EXPECT_EQ(rules.separator, '\\');
  // Under UTF-8 no byte leads a character that takes the next one along: every byte of a
  // character beyond ASCII lies from 0x80 up, and so is never a separator or a dot.
  EXPECT_EQ(rules.hasLeadBytes, GetACP() == 932);
  const NameRules expected = makeNameRules('\\', GetACP() == 932 ? kShiftJisLeadRanges : nullptr);
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(rules.leadByte[byte], expected.leadByte[byte]) << byte;
  }
  // The superscript digits of the device names COM¹ to LPT³, as the code page spells them.
  const std::vector<std::string> superscripts = {
      rules.superscriptDigits[0], rules.superscriptDigits[1], rules.superscriptDigits[2]};
  switch (GetACP()) {
    case CP_UTF8:
      EXPECT_EQ(superscripts, (std::vector<std::string>{"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}));
      break;
    case 932:  // which has none
      EXPECT_EQ(superscripts, (std::vector<std::string>{"", "", ""}));
      break;
    default:
      EXPECT_EQ(superscripts, (std::vector<std::string>{"\xB9", "\xB2", "\xB3"}));
  }
}

std::string programFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length);
  return folder.substr(0, folder.rfind('\\') + 1);
}

TEST(OpenFile, ABareNameIsTheFileOfTheCurrentDirectoryOnly) {
  // A file of the same name beside the program must be neither read nor taken for it.
  const std::string name = "dovrin-probe.txt";
  const std::string beside = programFolder() + name;
  const std::string rar = test::headerOf(test::row("rar"));
  test::writeFile(beside, rar);
  test::TempDir dir;
  test::writeFile(dir.path() / name, "plain text, no archive at all");
  {
    test::CurrentDirectory inside(dir.path());
    EXPECT_EQ(checkFile(name.c_str()), RepairOutcome::Unchanged);
    EXPECT_EQ(checkFile("missing.txt"), RepairOutcome::Skipped);
  }
  DeleteFileA(beside.c_str());
  EXPECT_EQ(test::listing(dir.path()), (Listing{{name, "plain text, no archive at all"}}));
}

TEST(OpenFile, TakesEveryPathTheWorkingCopyHolds) {
  test::TempDir dir;
  std::string folder = dir.path().string();
  while (folder.size() < 200) {
    folder += "\\" + std::string(40, 'd');
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  const std::string path = folder + "\\" + std::string(240 - folder.size(), 'f') + ".txt";
  const std::string rar = test::headerOf(test::row("rar"));
  test::writeFile(path, rar);
  EXPECT_EQ(checkFile(path.c_str()), RepairOutcome::Renamed);
  EXPECT_EQ(test::readFile(path.substr(0, path.size() - 4) + ".rar"), rar);
}

TEST(OpenFile, RefusesWhatIsNoDiskFile) {
  for (const char* device : {"\\\\.\\NUL", "NUL", "CON", "\\\\.\\pipe\\dovrin-none"}) {
    EXPECT_EQ(platform::OpenFile(device), platform::kFileError) << device;
  }
}

// Should a pipe's path reach the open (the runs pass over every one before), it connects, as
// any open of a pipe does, but lends the server nothing of the caller's (Wine gives the server
// the caller's identity all the same: what shows is what the open asks for), and is closed
// unread.
TEST(OpenFile, AsksForNoImpersonationAndReadsNoPipe) {
  const test::PipeServer pipe(L"dovrin-open");
  const std::string path = "\\\\.\\pipe\\" + std::string(pipe.name().begin(), pipe.name().end());
  test::TempDir dir;
  const std::string file = dir / "a.txt";
  test::writeFile(file, "text");
  const bool watched = test::rules::watchOpens(true);
  test::rules::takeEvents("open: ");
  test::rules::takeEvents("impersonable: ");
  EXPECT_EQ(platform::OpenFile(path.c_str()), platform::kFileError);
  const platform::HFile opened = platform::OpenFile(file.c_str());
  EXPECT_NE(opened, platform::kFileError);
  if (opened != platform::kFileError) platform::_lclose(opened);
  test::rules::watchOpens(watched);
  EXPECT_EQ(pipe.connections(), 1);
  EXPECT_EQ(test::rules::takeEvents("open: "),
            (std::vector<std::string>{"open: " + path, "open: " + file}));
  EXPECT_EQ(test::rules::takeEvents("impersonable: "), std::vector<std::string>{});
}

// ---- The settings, exactly or not at all ------------------------------------------------------

// The code page's exact spelling of `text`, or "<none>". U+FFFD spells bytes that were not
// decoded, which are not the bytes it spells.
std::string spelled(const std::wstring& text) {
  if (text.find(L'\xfffd') != std::wstring::npos) return "<none>";
  char bytes[4 * MAX_PATH] = "";
  BOOL lossy = FALSE;
  const bool utf8 = GetACP() == CP_UTF8;
  const int length =
      WideCharToMultiByte(CP_ACP, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, text.c_str(),
                          -1, bytes, sizeof bytes, nullptr, utf8 ? nullptr : &lossy);
  return length > 0 && !lossy ? bytes : "<none>";
}

// The registry keeps text in UTF-16, whichever code page wrote it. A value that the code page
// spells only by best fit names another folder (Ｍｕｓｉｃ is Music under 1252, Änderung is
// Anderung under 932, and an unpaired surrogate is U+FFFD under UTF-8): it reads as no value,
// so the default stands, and the value itself stays as it was stored.
TEST(Settings, AValueTheCodePageCannotSpellExactlyReadsAsNone) {
  const std::wstring values[] = {
      L"C:\\\uff2d\uff55\uff53\uff49\uff43\\",
      L"C:\\\u00c4nderung\\",
      L"C:\\Music\xd800\\",
      L"C:\\Music\xfffd\\",
      L"C:\\\U0001F600\\",
      L"C:\\\u8868\u30bd\\",
      L"C:\\caf\u00e9\\",
      L"C:\\Music\\",
  };
  test::RegistrySandbox sandbox;
  ProfileStore store;
  store.setNames(sandbox.maker().c_str(), "Dovrin");
  const std::wstring key =
      L"Software\\" + std::wstring(sandbox.maker().begin(), sandbox.maker().end()) + L"\\Dovrin";
  for (const std::wstring& value : values) {
    const std::string wanted = spelled(value);
    SCOPED_TRACE(wanted);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"latepath", REG_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    char result[platform::kMaxValueSize] = "garbage";
    EXPECT_EQ(store.readString("", "latepath", result, "c:\\"), 1);
    EXPECT_EQ(std::string(result), wanted == "<none>" ? "c:\\" : wanted);
    wchar_t stored[MAX_PATH] = L"";
    DWORD size = sizeof stored;
    RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"latepath", RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr,
                 stored, &size);
    EXPECT_EQ(std::wstring(stored), value);
  }
}

// ---- Files that are not on the machine
// ------------------------------------------------------------

// A cloud drive keeps files as placeholders whose content is fetched when they are opened or
// read. Wine carries none of their attributes, so the rules layer lists these files as such.
class NotOnTheMachine : public testing::Test {
 protected:
  void TearDown() override {
    test::rules::forgetPlaceholders();
    SetCurrentDirectoryW(test::fs::temp_directory_path().c_str());
  }
  test::TempDir dir_;
  const std::string rar_ = test::headerOf(test::row("rar"));
};

TEST_F(NotOnTheMachine, TheScanPassesOverThemWithoutOpeningAny) {
  const struct {
    const wchar_t* name;
    DWORD attributes;
  } placeholders[] = {
      {L"cloud.txt", 0x400000},   // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS
      {L"virtual.txt", 0x40000},  // FILE_ATTRIBUTE_RECALL_ON_OPEN
      {L"offline.txt", FILE_ATTRIBUTE_OFFLINE},
  };
  Listing expected{{"local.rar", rar_}};
  test::writeFile(dir_.path() / "local.txt", rar_);
  for (const auto& p : placeholders) {
    test::writeFile(dir_.path() / p.name, rar_);
    test::rules::markNotOnTheMachine(p.name, p.attributes);
    expected[test::fs::path(p.name).string()] = rar_;
  }
  scanFolder((dir_.path().string() + "\\").c_str());
  EXPECT_EQ(test::listing(dir_.path()), expected);
  EXPECT_EQ(test::rules::takeEvents("recalled: "), std::vector<std::string>{});
}

// Named on the command line, as when it is dropped, it is read: the user asked for that file.
TEST_F(NotOnTheMachine, ANamedOneIsReadAndRepaired) {
  test::writeFile(dir_.path() / "cloud.txt", rar_);
  test::rules::markNotOnTheMachine(L"cloud.txt", 0x400000);
  const std::string path = dir_ / "cloud.txt";
  const char* arguments[] = {path.c_str()};
  runArguments(1, arguments);
  EXPECT_EQ(test::listing(dir_.path()), (Listing{{"cloud.rar", rar_}}));
  EXPECT_EQ(test::rules::takeEvents("recalled: "), std::vector<std::string>{"recalled: cloud.txt"});
}

// ---- Long folders -----------------------------------------------------------------------------

// Without long paths (Windows before 10 version 1607, or without the setting, or a program
// without the manifest) a folder becomes the current one only with at most MAX_PATH - 2
// characters before its separator, is listed only while it and "\\*.*" stay below MAX_PATH,
// and a file in it is opened and renamed only while its full path does. With long paths every
// folder the dialog gives (up to 259 characters) is scanned. A dropped file's full path is held
// in MAX_PATH bytes either way. What Windows refuses is passed over; nothing else is touched.
TEST(LongFolders, AreScannedAndTheirFilesRepairedAsFarAsWindowsAllows) {
  const std::string rar = test::headerOf(test::row("rar"));
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  for (const bool systemEnables : {false, true}) {
    SetEnvironmentVariableW(L"DOVRIN_LONG_PATHS_ENABLED", systemEnables ? L"1" : nullptr);
    const bool longPaths = test::rules::longPathsEnabled();
    SCOPED_TRACE(longPaths ? "long paths" : "MAX_PATH");
    test::TempDir dir;
    const std::string base = dir.path().string() + "\\";
    for (const std::size_t length : {250u, 254u, 255u, 256u, 258u, 259u}) {
      ASSERT_LT(base.size(), length);
      // One folder scanned, one whose file is dropped.
      const std::string scanned = base + std::string(length - base.size(), 's');
      const std::string dropped = base + std::string(length - base.size(), 'd');
      for (const std::string& folder : {scanned, dropped}) {
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << length;
        test::writeFile(folder + "\\a.txt", rar);
      }
      const bool before = test::rules::enforceLimits(true);
      scanFolder((scanned + "\\").c_str());
      SetCurrentDirectoryW(saved);
      const std::string file = dropped + "\\a.txt";
      const char* arguments[] = {file.c_str()};
      runArguments(1, arguments);
      test::rules::enforceLimits(before);

      const bool current = longPaths || length <= MAX_PATH - 2;
      const bool listed = longPaths || length + 4 < MAX_PATH;  // "\\*.*"
      const bool opened = longPaths || length + 6 < MAX_PATH;  // "\\a.txt"
      const bool held = length + 6 < MAX_PATH;                 // the dropped file's full path
      EXPECT_EQ(test::listing(scanned),
                (Listing{{current && listed && opened ? "a.rar" : "a.txt", rar}}))
          << length;
      EXPECT_EQ(test::listing(dropped), (Listing{{held ? "a.rar" : "a.txt", rar}})) << length;
    }
    EXPECT_EQ(test::listing(dir.path()).size(), 2u * 2u * 6u);  // nothing but their files
  }
  SetEnvironmentVariableW(L"DOVRIN_LONG_PATHS_ENABLED", nullptr);
}

}  // namespace
}  // namespace dovrin
