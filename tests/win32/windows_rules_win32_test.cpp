// The rules layer the Windows tests run under refuses what Windows documents as refused, so
// that a test passing under Wine means something on Windows too.
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <string>
#include <thread>

#include "support/test_support.h"
#include "support/windows_rules_win32.h"

namespace dovrin {
namespace {

using test::rules::takeEvents;

// Whether the call was refused as misuse; the record is taken, so the run does not fail.
bool refusedAsMisuse() {
  // Asking also clears the record, so each check asks once, right after the call it is about.
  return !takeEvents("misuse: ").empty();
}

// Each row converts "a" with its terminator. A refusal has to show twice, as a result of 0 and as
// a misuse record, and an accepted call must show neither.
TEST(WindowsRules, ConversionsTakeOnlyTheFlagsTheirCodePageTakes) {
  wchar_t wide[16];
  char bytes[16];
  BOOL lossy = FALSE;
  const struct {
    const char* what;
    bool refused;
    // One signature serves both directions; a row names only the buffers it uses.
    int (*call)(wchar_t*, char*, BOOL*);
  } cases[] = {
      {"UTF-8, no flag", false,
       [](wchar_t* w, char*, BOOL*) { return MultiByteToWideChar(CP_UTF8, 0, "a", -1, w, 16); }},
      {"UTF-8, invalid characters refused", false,
       [](wchar_t* w, char*, BOOL*) {
         return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a", -1, w, 16);
       }},
      {"UTF-8, precomposed", true,
       [](wchar_t* w, char*, BOOL*) {
         // For UTF-8 Windows takes no flag here but MB_ERR_INVALID_CHARS. The same flag passes
         // with 1252 in the next row, so it is the pairing that is refused.
         return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", -1, w, 16);
       }},
      {"1252, precomposed", false,
       [](wchar_t* w, char*, BOOL*) {
         return MultiByteToWideChar(1252, MB_PRECOMPOSED, "a", -1, w, 16);
       }},
      {"precomposed and composite", true,
       [](wchar_t* w, char*, BOOL*) {
         // The two flags exclude each other, whatever the code page.
         return MultiByteToWideChar(1252, MB_PRECOMPOSED | MB_COMPOSITE, "a", -1, w, 16);
       }},
      {"50220, a flag", true,
       [](wchar_t* w, char*, BOOL*) {
         // 50220 is one of the code pages for which the flags must be 0.
         return MultiByteToWideChar(50220, MB_ERR_INVALID_CHARS, "a", -1, w, 16);
       }},
      {"to UTF-8, no best fit", true,
       [](wchar_t*, char* b, BOOL*) {
         return WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, L"a", -1, b, 16, nullptr,
                                    nullptr);
       }},
      {"to UTF-8, the default character's use asked", true,
       [](wchar_t*, char* b, BOOL* l) {
         // With UTF-8 the pointer to the lossy mark must be null, even when no flag is given.
         return WideCharToMultiByte(CP_UTF8, 0, L"a", -1, b, 16, nullptr, l);
       }},
      {"to UTF-8, invalid characters refused", false,
       [](wchar_t*, char* b, BOOL*) {
         return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, L"a", -1, b, 16, nullptr,
                                    nullptr);
       }},
      {"to 932, invalid characters refused", true,
       [](wchar_t*, char* b, BOOL*) {
         // The reverse of the row before: this flag belongs to UTF-8 and is refused for 932.
         return WideCharToMultiByte(932, WC_ERR_INVALID_CHARS, L"a", -1, b, 16, nullptr, nullptr);
       }},
      {"to 932, no best fit, the default character's use asked", false,
       [](wchar_t*, char* b, BOOL* l) {
         return WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, L"a", -1, b, 16, nullptr, l);
       }},
  };
  for (const auto& c : cases) {
    const int converted = c.call(wide, bytes, &lossy);
    EXPECT_EQ(converted == 0, c.refused) << c.what;
    EXPECT_EQ(refusedAsMisuse(), c.refused) << c.what;
  }
  // CP_ACP is the code page in use, UTF-8 in the programs that carry the manifest.
  const bool utf8 = GetACP() == CP_UTF8;
  // Under UTF-8 this is the refused "UTF-8, precomposed" case again, otherwise an accepted one, so
  // the expected result follows the code page of the run.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "a", -1, wide, 16) == 0, utf8);
  EXPECT_EQ(refusedAsMisuse(), utf8);
}

TEST(WindowsRules, TheFolderDialogNeedsApartmentThreadedCom) {
  for (const DWORD model : {DWORD{COINIT_MULTITHREADED}, DWORD{COINIT_APARTMENTTHREADED}}) {
    // COM's threading model is set for each thread, so every model gets a fresh one. Joining at
    // once keeps the two rounds from mixing their records.
    std::thread([model] {
      CoInitializeEx(nullptr, model);
      // Only the refused model may call the dialog here: in an apartment it would really open and
      // wait for a user.
      if (model == COINIT_MULTITHREADED) {
        BROWSEINFOW info{};
        EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
        EXPECT_TRUE(refusedAsMisuse());
      }
      // From here the thread has no COM, so both rounds must be refused. The second round shows
      // that an apartment already given up does not count.
      CoUninitialize();
      BROWSEINFOA info{};
      EXPECT_EQ(SHBrowseForFolderA(&info), nullptr);  // no COM at all
      EXPECT_TRUE(refusedAsMisuse());
    }).join();
  }
}

// A current directory takes at most MAX_PATH - 2 characters before its separator, a file's full
// path fewer than MAX_PATH, unless the system gives the program long paths.
TEST(WindowsRules, PathsAreHeldToMaxPathUnlessLongPathsAreEnabled) {
  test::TempDir dir;
  const std::wstring base = dir.path().wstring() + L"\\";
  // Fills the path up to 258 characters: a base of 40 gets 218 times "d". The base must be shorter
  // than 258, or the subtraction wraps around.
  const std::wstring longest = base + std::wstring(MAX_PATH - 2 - base.size(), L'd');
  ASSERT_TRUE(CreateDirectoryW(longest.c_str(), nullptr));
  const std::wstring longer = longest + L"\\e";
  ASSERT_TRUE(CreateDirectoryW(longer.c_str(), nullptr));
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  // Switched on only after both folders are made, since longer has 260 characters and is itself
  // past the limit. The earlier setting is put back at the end.
  const bool before = test::rules::enforceLimits(true);
  EXPECT_TRUE(SetCurrentDirectoryW(longest.c_str()));
  // The closing backslash makes 259 characters but is not counted against the limit.
  EXPECT_TRUE(SetCurrentDirectoryW((longest + L"\\").c_str()));
  EXPECT_EQ(SetCurrentDirectoryW(longer.c_str()) != 0, test::rules::longPathsEnabled());
  // The 8-bit call keeps the limit whatever the system allows.
  EXPECT_FALSE(SetCurrentDirectoryA(std::string(longer.begin(), longer.end()).c_str()));
  // The current directory belongs to the whole process, and Windows does not remove a folder that
  // is in use as one.
  SetCurrentDirectoryW(saved);
  // 258 characters and the 6 of \f.txt make 264, so only long paths let the file be created.
  const std::wstring file = longest + L"\\f.txt";
  const HANDLE created =
      CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  EXPECT_EQ(created != INVALID_HANDLE_VALUE, test::rules::longPathsEnabled());
  if (created != INVALID_HANDLE_VALUE) CloseHandle(created);
  const std::wstring prefixed = L"\\\\?\\" + longest + L"\\g.txt";
  const HANDLE byPrefix =
      CreateFileW(prefixed.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  EXPECT_NE(byPrefix, INVALID_HANDLE_VALUE);
  CloseHandle(byPrefix);
  test::rules::enforceLimits(before);
  EXPECT_TRUE(takeEvents("misuse: ").empty());  // a limit met is no misuse
}

TEST(WindowsRules, APlaceholderIsListedAsOneAndItsOpensAreRecalls) {
  test::TempDir dir;
  test::writeFile(dir.path() / "cloud.txt", "x");
  test::writeFile(dir.path() / "local.txt", "x");
  test::rules::markNotOnTheMachine(L"cloud.txt", 0x400000);
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((dir.path() / "*.txt").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  DWORD attributes[2] = {};
  int count = 0;
  do {
    // Sorted by name, because the order of a listing is not fixed: slot 0 is the placeholder, slot
    // 1 the other file. The count of 2 then shows that nothing else was listed.
    attributes[std::wstring(found.cFileName) == L"cloud.txt" ? 0 : 1] = found.dwFileAttributes;
    ++count;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(attributes[0] & 0x400000, 0x400000u);
  EXPECT_EQ(attributes[1] & 0x400000, 0u);
  for (const wchar_t* name : {L"local.txt", L"cloud.txt"}) {
    // Nothing is read from either file: the open alone has to be recorded, and only for the marked
    // name.
    CloseHandle(CreateFileW((dir.path() / name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr));
  }
  EXPECT_EQ(takeEvents("recalled: "), std::vector<std::string>{"recalled: cloud.txt"});
  // The marks go by name and not by folder, so one left behind could meet a file of the same name
  // in a later test.
  test::rules::forgetPlaceholders();
}

TEST(WindowsRules, AFilesMainStreamOpensTheFile) {
  test::TempDir dir;
  test::writeFile(dir.path() / "report.docx", "x");
  // ::$DATA names the main, unnamed data stream of a file. With OPEN_EXISTING the call succeeds
  // only if that leads to the report.docx written above.
  const HANDLE file = CreateFileW((dir.path() / "report.docx::$DATA").c_str(), GENERIC_READ,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  // The record keeps the name as it was asked for, suffix included.
  EXPECT_EQ(takeEvents("stream: "), std::vector<std::string>{"stream: report.docx::$DATA"});
}

}  // namespace
}  // namespace dovrin
