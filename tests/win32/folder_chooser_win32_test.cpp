// The shell's folder dialog in-process under Wine: a helper thread finds the dialog once it
// shows and answers it as a user would, with OK or Cancel.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <objbase.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>

#include "shell/folder_chooser.h"
#include "shell/win32/chooser_title.h"
#include "shell/win32/item_list.h"

namespace dovrin {
namespace {

// A dialog of this process: other tests' dialogs share Wine's desktop.
BOOL CALLBACK findOwnDialog(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char name[16] = "";
  GetClassNameA(window, name, sizeof name);
  if (process != GetCurrentProcessId() || std::string(name) != "#32770" ||
      !IsWindowVisible(window)) {
    return TRUE;
  }
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

HWND ownDialog() {
  HWND found = nullptr;
  EnumWindows(findOwnDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Waits until the dialog's folder tree has held one selection for a second: Wine fills the
// tree and applies the initial selection a while after the dialog shows, longer on a slow
// machine. After five seconds no selection at all counts too (a folder that is not there).
void waitForSettledSelection(HWND dialog) {
  const HWND tree = FindWindowExA(dialog, nullptr, "SysTreeView32", nullptr);
  LRESULT last = 0;
  int steady = 0;
  for (int tries = 0; tries < 300 && steady < 10; ++tries) {
    Sleep(100);
    const LRESULT selected = tree ? SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0) : 0;
    steady = selected == last && (selected != 0 || tries >= 50) ? steady + 1 : 0;
    last = selected;
  }
}

BOOL CALLBACK collectText(HWND window, LPARAM texts) {
  wchar_t text[256] = L"";
  GetWindowTextW(window, text, 256);
  *reinterpret_cast<std::wstring*>(texts) += std::wstring(text) + L"\n";
  return TRUE;
}

// Answers the first dialog of this process with `button`, after selecting the folder `select`
// names where one is given, as a user picks it in the tree; records whether a dialog showed,
// and the texts of its controls, one a line, as it shows them.
class DialogAnswer {
 public:
  explicit DialogAnswer(int button, const wchar_t* select = nullptr)
      : DialogAnswer(button, TRUE, reinterpret_cast<LPARAM>(select)) {}
  // The same, selecting the folder by its item list, as the tree gives it.
  DialogAnswer(int button, LPCITEMIDLIST select)
      : DialogAnswer(button, FALSE, reinterpret_cast<LPARAM>(select)) {}

 private:
  DialogAnswer(int button, WPARAM byPath, LPARAM select)
      : thread_([this, button, byPath, select] {
          // However long the dialog takes to show: until chooseFolder has returned, which
          // it does at once where it shows none.
          while (!stop_) {
            if (HWND dialog = ownDialog()) {
              waitForSettledSelection(dialog);
              if (select != 0) {
                SendMessageW(dialog, BFFM_SETSELECTIONW, byPath, select);
                waitForSettledSelection(dialog);
              }
              EnumChildWindows(dialog, collectText, reinterpret_cast<LPARAM>(&texts_));
              shown_ = true;
              PostMessageA(dialog, WM_COMMAND, button, 0);
              return;
            }
            Sleep(50);
          }
        }) {}

 public:
  ~DialogAnswer() { shown(); }
  bool shown() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return shown_;
  }
  // Once shown() has returned.
  const std::wstring& texts() const { return texts_; }

 private:
  std::atomic<bool> stop_{false}, shown_{false};
  std::wstring texts_ = L"\n";  // each text between line feeds
  std::thread thread_;
};

std::string choose(const std::string& initial, int button, bool* shown,
                   std::wstring* texts = nullptr) {
  DialogAnswer answer(button);
  char result[kChosenFolderSize] = "garbage";
  chooseFolder(nullptr, chooserTitle(), initial.c_str(), result);
  *shown = answer.shown();
  if (texts != nullptr) *texts = answer.texts();
  return result;
}

TEST(FolderChooser, OkChoosesTheInitialFolderWithABackslash) {
  bool shown = false;
  EXPECT_EQ(choose("C:\\windows", IDOK, &shown), "C:\\windows\\");
  EXPECT_TRUE(shown);
  EXPECT_EQ(choose("c:\\users\\", IDOK, &shown), "C:\\users\\");
  EXPECT_EQ(choose("C:\\windows\\system32\\", IDOK, &shown), "C:\\windows\\system32\\");
  EXPECT_EQ(choose("c:\\", IDOK, &shown), "C:\\");  // a drive root gets no second backslash
}

TEST(FolderChooser, TheBackslashTestLooksAtTheLastByte) {
  if (GetACP() != 932) GTEST_SKIP() << "needs the Japanese ANSI code page";
  const std::string folder =
      "C:\\dovrin-\x83\x5C";  // ends in a character whose second byte is 0x5C
  CreateDirectoryA(folder.c_str(), nullptr);
  bool shown = false;
  const std::string chosen = choose(folder, IDOK, &shown);
  RemoveDirectoryA(folder.c_str());
  EXPECT_EQ(chosen, folder);
}

// The 8-bit path of a folder that the code page spells only by best fit or not at all would
// name another folder ("x＼..＼y" reads x\..\y, that is y), so choosing it counts as a cancel.
TEST(FolderChooser, AFolderTheCodePageCannotSpellIsNoChoice) {
  const struct {
    const wchar_t* name;
    bool in1252, in932;  // spelled exactly; UTF-8 spells them all
  } cases[] = {
      {L"caf\u00e9", true, false},        {L"\u00a5", true, false},
      {L"x\uff3c..\uff3cy", false, true}, {L"\u8868x", false, true},
      {L"\u014csaka", false, false},      {L"\U0001F600", false, false},
  };
  for (const auto& c : cases) {
    const std::wstring folder = std::wstring(L"C:\\dovrin-") + c.name;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    char result[kChosenFolderSize] = "garbage";
    bool shown = false;
    {
      DialogAnswer answer(IDOK, folder.c_str());
      chooseFolder(nullptr, chooserTitle(), "C:\\", result);
      shown = answer.shown();
    }
    RemoveDirectoryW(folder.c_str());
    char spelled[MAX_PATH] = "";
    WideCharToMultiByte(CP_ACP, 0, folder.c_str(), -1, spelled, sizeof spelled, nullptr, nullptr);
    const bool exact = GetACP() == CP_UTF8 || (GetACP() == 932 ? c.in932 : c.in1252);
    EXPECT_EQ(result, exact ? std::string(spelled) + "\\" : "") << spelled;
    EXPECT_TRUE(shown) << spelled;
  }
}

// The item list of the entry `name` of `folder` as the shell lists it, or null: a name that
// ends in a dot or a space, which no path reaches, is reached so.
LPITEMIDLIST childItemList(const std::wstring& folder, const std::wstring& name) {
  IShellFolder* desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop))) return nullptr;
  LPITEMIDLIST parent = nullptr, found = nullptr;
  IShellFolder* shellFolder = nullptr;
  IEnumIDList* children = nullptr;
  std::wstring path = folder;
  if (SUCCEEDED(
          desktop->ParseDisplayName(nullptr, nullptr, path.data(), nullptr, &parent, nullptr)) &&
      SUCCEEDED(desktop->BindToObject(parent, nullptr, IID_IShellFolder,
                                      reinterpret_cast<void**>(&shellFolder))) &&
      shellFolder->EnumObjects(nullptr, SHCONTF_FOLDERS, &children) == S_OK) {
    for (LPITEMIDLIST child = nullptr;
         found == nullptr && children->Next(1, &child, nullptr) == S_OK; CoTaskMemFree(child)) {
      STRRET text{};
      wchar_t shown[MAX_PATH] = L"";
      if (SUCCEEDED(
              shellFolder->GetDisplayNameOf(child, SHGDN_INFOLDER | SHGDN_FORPARSING, &text)) &&
          SUCCEEDED(StrRetToBufW(&text, child, shown, MAX_PATH)) && name == shown) {
        found = ILCombine(parent, child);
      }
    }
  }
  if (children != nullptr) children->Release();
  if (shellFolder != nullptr) shellFolder->Release();
  CoTaskMemFree(parent);
  desktop->Release();
  return found;
}

// The file calls drop a dot or a space that ends a component, so a folder so named (from WSL,
// or a share served by Linux) is read as its twin: choosing it counts as a cancel.
TEST(FolderChooser, AFolderEndingInADotOrASpaceIsNoChoice) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the test's own shell calls
  const std::wstring top = L"C:\\dovrin-twins-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring exact = L"\\\\?\\" + top;
  ASSERT_TRUE(CreateDirectoryW(top.c_str(), nullptr));
  for (const wchar_t* name : {L"dir", L"dir.", L"sp "}) {
    ASSERT_TRUE(CreateDirectoryW((exact + L"\\" + name).c_str(), nullptr));
  }
  const struct {
    const wchar_t* name;
    const char* result;
  } cases[] = {{L"dir.", ""}, {L"sp ", ""}, {L"dir", "\\dir\\"}};
  for (const auto& c : cases) {
    const LPITEMIDLIST list = childItemList(top, c.name);
    ASSERT_NE(list, nullptr);
    wchar_t listed[MAX_PATH] = L"";
    SHGetPathFromIDListW(list, listed);
    ASSERT_EQ(std::wstring(listed), top + L"\\" + c.name);  // the shell names it with its end
    char result[kChosenFolderSize] = "garbage";
    bool shown = false;
    {
      DialogAnswer answer(IDOK, list);
      chooseFolder(nullptr, chooserTitle(), "C:\\", result);
      shown = answer.shown();
    }
    CoTaskMemFree(list);
    EXPECT_TRUE(shown);
    const std::string wanted =
        c.result[0] != '\0' ? std::string(top.begin(), top.end()) + c.result : "";
    EXPECT_EQ(result, wanted) << std::string(listed, listed + lstrlenW(listed));
  }
  for (const wchar_t* name : {L"dir", L"dir.", L"sp "}) {
    RemoveDirectoryW((exact + L"\\" + name).c_str());
  }
  RemoveDirectoryW(top.c_str());
  CoUninitialize();
}

// The dialog runs in an apartment the chooser makes for it on its thread and leaves when it is
// done; on a thread whose COM is of another kind it shows nothing, which counts as a cancel.
TEST(FolderChooser, MakesTheApartmentItsDialogNeedsAndLeavesNone) {
  std::thread([] {
    bool shown = false;
    EXPECT_EQ(choose("C:\\windows\\", IDOK, &shown), "C:\\windows\\");
    EXPECT_TRUE(shown);
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    EXPECT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
  }).join();
  std::thread([] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    bool shown = true;
    EXPECT_EQ(choose("C:\\windows\\", IDOK, &shown), "");
    EXPECT_FALSE(shown);
    CoUninitialize();
  }).join();
}

TEST(FolderChooser, CancelGivesEmptyText) {
  bool shown = false;
  EXPECT_EQ(choose("C:\\windows\\", IDCANCEL, &shown), "");
  EXPECT_TRUE(shown);
}

TEST(FolderChooser, AnInitialPathOf260CharactersShowsNoDialog) {
  std::string initial = "C:\\";
  initial += std::string(MAX_PATH - 1 - initial.size(), 'x');  // 259: shown
  bool shown = false;
  choose(initial, IDCANCEL, &shown);
  EXPECT_TRUE(shown);
  EXPECT_EQ(choose(initial + "x", IDOK, &shown), "");
  EXPECT_FALSE(shown);
}

TEST(ItemLists, AFolderParsesAndComesBackAsItsPath) {
  const LPITEMIDLIST list = pathToItemList("C:\\windows\\");
  ASSERT_NE(list, nullptr);
  char path[MAX_PATH] = "";
  EXPECT_TRUE(SHGetPathFromIDListA(list, path));
  EXPECT_STREQ(path, "C:\\windows");
  releaseItemList(list);
  releaseItemList(nullptr);  // frees nothing
  EXPECT_EQ(pathToItemList("Q:\\no such folder\\"), nullptr);
  EXPECT_EQ(pathToItemList("no path at all"), nullptr);
}

// "拡張子を修正するファイルのあるディレクトリ"
const std::wstring kJapaneseTitle =
    L"\u62e1\u5f35\u5b50\u3092\u4fee\u6b63\u3059\u308b\u30d5\u30a1"
    L"\u30a4\u30eb\u306e\u3042\u308b\u30c7\u30a3\u30ec\u30af\u30c8"
    L"\u30ea";
const std::wstring kEnglishTitle = L"The folder of the files whose extensions are to be fixed";

// The Japanese title's bytes in each code page the tests run under; 1252 spells none of it.
const struct {
  UINT codePage;
  std::size_t bytes;
} kJapaneseSpellings[] = {{932, 42}, {CP_UTF8, 63}};

bool codePageSpellsJapanese() {
  return std::any_of(std::begin(kJapaneseSpellings), std::end(kJapaneseSpellings),
                     [](const auto& spelling) { return spelling.codePage == GetACP(); });
}

// `title` as the code page has it, or "<not spelled>".
std::wstring readBack(const std::string& title) {
  wchar_t wide[128] = {};
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, title.c_str(), -1, wide, 128) > 0
             ? std::wstring(wide)
             : L"<not spelled>";
}

// Japanese for a Japanese UI, by its own table or its primary language's, where the code page
// spells it; English for every other UI language, and where it does not.
TEST(ChooserTitle, IsInTheUiLanguageWhereTheCodePageSpellsIt) {
  const struct {
    LANGID language;
    bool japanese;
  } cases[] = {
      {MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN), true},
      {MAKELANGID(LANG_JAPANESE, SUBLANG_NEUTRAL), true},
      {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), false},
      {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK), false},
      {MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL), false},
      {MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH_CANADIAN), false},
      {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), false},
  };
  for (const auto& c : cases) {
    const std::string title = chooserTitleFor(c.language);
    const bool japanese = c.japanese && codePageSpellsJapanese();
    EXPECT_EQ(readBack(title), japanese ? kJapaneseTitle : kEnglishTitle) << c.language;
    if (japanese) {
      for (const auto& spelling : kJapaneseSpellings) {
        if (spelling.codePage == GetACP()) {
          EXPECT_EQ(title.size(), spelling.bytes);
        }
      }
    } else {
      EXPECT_EQ(title.size(), kEnglishTitle.size()) << c.language;  // ASCII, in every code page
    }
  }
}

// The title this run's environment asks for (DOVRIN_EXPECT_TITLE: japanese or english).
const std::wstring& titleHere() {
  const char* expected = std::getenv("DOVRIN_EXPECT_TITLE");
  EXPECT_NE(expected, nullptr) << "DOVRIN_EXPECT_TITLE is not set";
  return expected != nullptr && std::string(expected) == "japanese" ? kJapaneseTitle
                                                                    : kEnglishTitle;
}

TEST(ChooserTitle, IsTheUsersUiLanguages) {
  EXPECT_EQ(readBack(chooserTitle()), titleHere())
      << "UI language " << GetUserDefaultUILanguage() << ", code page " << GetACP();
}

TEST(FolderChooser, ShowsTheTitle) {
  bool shown = false;
  std::wstring texts;
  choose("C:\\windows\\", IDCANCEL, &shown, &texts);
  ASSERT_TRUE(shown);
  EXPECT_NE(texts.find(L"\n" + titleHere() + L"\n"), std::wstring::npos)
      << texts.size() << " characters of text";
}

}  // namespace
}  // namespace dovrin
