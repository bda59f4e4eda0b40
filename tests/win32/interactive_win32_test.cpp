// The interactive run of both real programs, the one with its manifest (UTF-8 on Windows 10 and
// later) and the one without (the system's code page, as on older Windows): each is started
// without arguments, and its folder dialog is read and answered from this process as a user
// would answer it, once it shows the folder the setting names.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/system.h"
#include "support/test_support.h"
#include "win32/pipe_server.h"
#include "win32/program_runs.h"

namespace dovrin {
namespace {

struct Program {
  const char* name;
  std::wstring path;
  UINT codePage;  // the code page it runs under
};

// DOVRIN_EXE names the program, DOVRIN_NOMANIFEST_EXE the same without its manifest.
std::vector<Program> programs() {
  return {{"dovrin.exe", test::programPath("DOVRIN_EXE"), CP_UTF8},
          {"dovrin-nomanifest.exe", test::programPath("DOVRIN_NOMANIFEST_EXE"), GetACP()}};
}

const wchar_t kKey[] = L"Software\\Halvord\\Dovrin";

// The setting, as the registry holds it: in UTF-16, whichever code page wrote it.
std::wstring storedFolder() {
  wchar_t value[MAX_PATH] = L"";
  DWORD size = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, L"latepath", RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return L"<nothing>";
  }
  return value;
}

void storeWide(const std::wstring& folder) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  RegSetValueExW(key, L"latepath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// As the program before its manifest stored it, and as it stores it still where Windows
// ignores the manifest: the 8-bit call, with the bytes of the system's code page.
void storeAsTheOldProgramDid(const std::wstring& folder) {
  char bytes[MAX_PATH * 2] = "";
  BOOL lossy = FALSE;
  ASSERT_GT(WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, folder.c_str(), -1, bytes,
                                sizeof bytes, nullptr, &lossy),
            0);
  ASSERT_FALSE(lossy);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Halvord\\Dovrin", &key), ERROR_SUCCESS);
  RegSetValueExA(key, "latepath", 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes),
                 static_cast<DWORD>(lstrlenA(bytes) + 1));
  RegCloseKey(key);
}

struct Search {
  DWORD process;
  HWND found;
};

BOOL CALLBACK findDialogOf(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t name[16] = L"";
  GetClassNameW(window, name, 16);
  if (process != search->process || std::wstring(name) != L"#32770" || !IsWindowVisible(window)) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

BOOL CALLBACK collectText(HWND window, LPARAM texts) {
  wchar_t text[256] = L"";
  // Sent, not read with GetWindowTextW, which gives no control's text across processes.
  SendMessageW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
  *reinterpret_cast<std::wstring*>(texts) += std::wstring(text) + L"\n";
  return TRUE;
}

// One interactive run: the program started without arguments, and its dialog once it shows.
class InteractiveRun {
 public:
  explicit InteractiveRun(const Program& program) {
    started_ = test::startProgram(program.path, L"", test::fs::current_path(), &process_);
    while (started_ && dialog_ == nullptr) {
      Search search{process_.dwProcessId, nullptr};
      EnumWindows(findDialogOf, reinterpret_cast<LPARAM>(&search));
      dialog_ = search.found;
      if (dialog_ == nullptr && WaitForSingleObject(process_.hProcess, 50) == WAIT_OBJECT_0) break;
    }
  }
  ~InteractiveRun() {
    if (started_ && !ended_) {
      TerminateProcess(process_.hProcess, 1);
      test::waitForExit(process_);
    }
  }
  InteractiveRun(const InteractiveRun&) = delete;
  InteractiveRun& operator=(const InteractiveRun&) = delete;

  bool dialogShown() const { return dialog_ != nullptr; }

  // The texts of the dialog's controls, each between line feeds.
  std::wstring texts() const {
    std::wstring texts = L"\n";
    EnumChildWindows(dialog_, collectText, reinterpret_cast<LPARAM>(&texts));
    return texts;
  }

  // Waits until the dialog's folder tree has `label` selected; false if the program ends first.
  bool awaitSelection(const std::wstring& label) { return awaitOneOf({label}) == label; }

  // Waits until the tree has one of `labels` selected, and gives it; empty text if the program
  // ends first.
  std::wstring awaitOneOf(std::initializer_list<std::wstring> labels) {
    const HWND tree = this->tree();
    while (tree != nullptr) {
      const std::wstring label = labelOf(tree, selected(tree));
      if (std::find(labels.begin(), labels.end(), label) != labels.end()) return label;
      if (WaitForSingleObject(process_.hProcess, 50) == WAIT_OBJECT_0) break;
    }
    return L"";
  }

  std::wstring currentLabel() const { return labelOf(tree(), selected(tree())); }
  // Selects the folder `path` names, as the program does for its initial folder.
  void select(const std::wstring& path) {
    const std::size_t bytes = (path.size() + 1) * sizeof(wchar_t);
    void* remote = VirtualAllocEx(process_.hProcess, nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
    if (remote == nullptr) return;
    if (WriteProcessMemory(process_.hProcess, remote, path.c_str(), bytes, nullptr)) {
      SendMessageW(dialog_, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(remote));
    }
    VirtualFreeEx(process_.hProcess, remote, 0, MEM_RELEASE);
  }

  // Opens the selected folder in the tree and selects its subfolder `label`, as a user picks
  // it; false where it has none of that label. A name no path reaches is reached so.
  bool selectSubfolder(const std::wstring& label) {
    const HWND tree = this->tree();
    if (tree == nullptr) return false;
    const HTREEITEM parent = selected(tree);
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
    for (auto child = reinterpret_cast<HTREEITEM>(
             SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
         child != nullptr;
         child = reinterpret_cast<HTREEITEM>(
             SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
      if (labelOf(tree, child) == label) {
        SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(child));
        return awaitSelection(label);
      }
    }
    return false;
  }

  // Presses the button, and gives the exit code once the program has ended.
  DWORD answer(int button) {
    PostMessageW(dialog_, WM_COMMAND, button, 0);
    ended_ = true;
    return test::waitForExit(process_);
  }

 private:
  HWND tree() const { return FindWindowExW(dialog_, nullptr, L"SysTreeView32", nullptr); }

  static HTREEITEM selected(HWND tree) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  }

  // The label of the tree's item. The tree is the program's: the request and the label it
  // fills in are put in the program's memory.
  std::wstring labelOf(HWND tree, HTREEITEM item) const {
    if (item == nullptr) return L"";
    struct Request {
      TVITEMW item;
      wchar_t label[MAX_PATH];
    };
    auto* remote = static_cast<Request*>(
        VirtualAllocEx(process_.hProcess, nullptr, sizeof(Request), MEM_COMMIT, PAGE_READWRITE));
    if (remote == nullptr) return L"";
    Request request{};
    request.item.mask = TVIF_TEXT;
    request.item.hItem = item;
    request.item.pszText =
        reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(remote) + offsetof(Request, label));
    request.item.cchTextMax = MAX_PATH;
    std::wstring label;
    if (WriteProcessMemory(process_.hProcess, remote, &request, sizeof request, nullptr) &&
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote)) &&
        ReadProcessMemory(process_.hProcess, remote, &request, sizeof request, nullptr)) {
      request.label[MAX_PATH - 1] = L'\0';
      label = request.label;
    }
    VirtualFreeEx(process_.hProcess, remote, 0, MEM_RELEASE);
    return label;
  }

  PROCESS_INFORMATION process_{};
  bool started_ = false, ended_ = false;
  HWND dialog_ = nullptr;
};

// The lines of `events` that start with `kind`.
std::vector<std::string> only(const std::vector<std::string>& events, const std::string& kind) {
  std::vector<std::string> kept;
  for (const std::string& event : events) {
    if (event.rfind(kind, 0) == 0) kept.push_back(event);
  }
  return kept;
}

class Interactive : public testing::Test {
 protected:
  void SetUp() override {
    for (const Program& program : programs()) {
      ASSERT_FALSE(program.path.empty()) << program.name << ": not named in the environment";
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Halvord");
    test::takeProgramEvents();
  }
  // Whatever else a case checks, the programs made no call that Windows refuses, and opened
  // nothing that would let a pipe's server act as the user.
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Halvord");
    test::markNotOnTheMachine({});
    checkEvents(test::takeProgramEvents());
  }
  static void checkEvents(const std::vector<std::string>& events) {
    EXPECT_EQ(only(events, "misuse: "), std::vector<std::string>{});
    EXPECT_EQ(only(events, "impersonable: "), std::vector<std::string>{});
  }
};

// "拡張子を修正するファイルのあるディレクトリ", and the same in English.
const std::wstring kJapaneseTitle = L"拡張子を修正するファイルのあるディレクトリ";
const std::wstring kEnglishTitle = L"The folder of the files whose extensions are to be fixed";

// The title in the UI language (the test's, which the programs it starts share) where the
// program's code page spells it, and in English otherwise.
const struct {
  WORD uiLanguage;  // primary
  UINT codePage;
  const std::wstring& title;
} kTitles[] = {
    {LANG_JAPANESE, 932, kJapaneseTitle},   {LANG_JAPANESE, CP_UTF8, kJapaneseTitle},
    {LANG_JAPANESE, 1252, kEnglishTitle},   {LANG_ENGLISH, 1252, kEnglishTitle},
    {LANG_ENGLISH, CP_UTF8, kEnglishTitle},
};

TEST_F(Interactive, TheDialogsTitleIsInTheUiLanguageWhereTheCodePageSpellsIt) {
  const WORD uiLanguage = PRIMARYLANGID(GetUserDefaultUILanguage());
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.name);
    const std::wstring* title = nullptr;
    for (const auto& row : kTitles) {
      if (row.uiLanguage == uiLanguage && row.codePage == program.codePage) title = &row.title;
    }
    ASSERT_NE(title, nullptr) << "no title for UI language " << uiLanguage << " and code page "
                              << program.codePage;
    InteractiveRun run(program);
    ASSERT_TRUE(run.dialogShown());
    EXPECT_NE(run.texts().find(L"\n" + *title + L"\n"), std::wstring::npos);
    EXPECT_EQ(run.answer(IDCANCEL), 0u);
    EXPECT_EQ(storedFolder(), L"<nothing>");
  }
}

// The folder a test chooses: right below C:\, where Wine's dialog shows a stored folder
// selected every time (two levels down it sometimes selects nothing), named `name` and a
// number in the test's own code page.
class ChosenFolder {
 public:
  explicit ChosenFolder(const std::wstring& name) {
    std::random_device entropy;
    do {
      path_ = L"C:\\" + name + L"-" + std::to_wstring(entropy());
    } while (!test::fs::create_directory(path_));
  }
  ~ChosenFolder() {
    std::error_code ignored;
    test::fs::remove_all(path_, ignored);
  }
  ChosenFolder(const ChosenFolder&) = delete;
  ChosenFolder& operator=(const ChosenFolder&) = delete;

  const test::fs::path& path() const { return path_; }
  std::wstring name() const { return path_.filename().wstring(); }
  // As the chooser gives it and the setting holds it: with a backslash at the end.
  std::wstring setting() const { return path_.wstring() + L"\\"; }

 private:
  test::fs::path path_;
};

TEST_F(Interactive, TheScanRepairsNamesInAnyScriptWhereTheProgramsCodePageSpellsThem) {
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.name);
    const ChosenFolder folder(L"dovrin-scan");
    for (const test::ScriptName& file : test::scriptNames()) {
      test::writeFile(folder.path() / file.name, test::contentOf(file));
    }
    storeWide(folder.setting());
    InteractiveRun run(program);
    ASSERT_TRUE(run.dialogShown());
    ASSERT_TRUE(run.awaitSelection(folder.name()));
    EXPECT_EQ(run.answer(IDOK), 0u);
    EXPECT_EQ(test::wideListing(folder.path()), test::expectedAfter(program.codePage));
    EXPECT_EQ(storedFolder(), folder.setting());
  }
}

// A setting written under the system's code page, as the program did before its manifest and
// as it does where Windows ignores the manifest, names the same folder to the program running
// under UTF-8, and the other way round: the registry holds its text in UTF-16.
TEST_F(Interactive, TheSettingNamesTheSameFolderUnderEitherCodePage) {
  const std::vector<Program> both = programs();
  const Program& utf8 = both[0];
  const Program& systemPage = both[1];
  // A name the system's code page spells, with second bytes 0x5C and 0x7C under 932.
  const ChosenFolder folder(GetACP() == 932 ? L"表ソ能ポ" : L"Zürich café");
  int file = 0;
  // The program opens the dialog at the folder, Return takes it, stores it again and scans it.
  auto chooseStored = [&](const Program& program) {
    SCOPED_TRACE(program.name);
    const std::wstring name = L"f" + std::to_wstring(++file);
    test::writeFile(folder.path() / (name + L".txt"), test::headerOf(test::row("rar")));
    InteractiveRun run(program);
    ASSERT_TRUE(run.dialogShown());
    ASSERT_TRUE(run.awaitSelection(folder.name()));
    EXPECT_EQ(run.answer(IDOK), 0u);
    EXPECT_EQ(test::readFile(folder.path() / (name + L".rar")), test::headerOf(test::row("rar")));
    EXPECT_EQ(storedFolder(), folder.setting());
  };
  storeAsTheOldProgramDid(folder.setting());
  chooseStored(utf8);
  chooseStored(systemPage);  // which stores it with the 8-bit call, under the system's code page
  chooseStored(utf8);
  chooseStored(systemPage);
}

// A stored folder that the program's code page spells only by best fit (Ｍｕｓｉｃ is Music under
// 1252, Änderung is Anderung under 932, an unpaired surrogate is U+FFFD under UTF-8) names
// another folder, a look-alike. The dialog opens at the default instead, as on a first run; the
// value stays as it is until a folder is chosen, and nothing outside the folder chosen changes.
TEST_F(Interactive, AStoredFolderThatCannotBeSpelledOpensTheDefaultAndStaysUntilAChoice) {
  const std::string rar = test::headerOf(test::row("rar"));
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.name);
    // The label the dialog gives the default folder, c:\, as the shell names it.
    SHFILEINFOW drive{};
    ASSERT_NE(SHGetFileInfoW(L"C:\\", 0, &drive, sizeof drive, SHGFI_DISPLAYNAME), 0u);
    const std::wstring defaultLabel = drive.szDisplayName;
    const ChosenFolder lookAlike(program.codePage == CP_UTF8 ? L"Music\xfffd"
                                 : program.codePage == 932   ? L"Anderung"
                                                             : L"Music");
    const std::wstring suffix = lookAlike.name().substr(lookAlike.name().find(L'-'));
    const std::wstring meantName = (program.codePage == CP_UTF8 ? L"Music\xd800"
                                    : program.codePage == 932   ? L"\u00c4nderung"
                                                              : L"\uff2d\uff55\uff53\uff49\uff43") +
                                   suffix;
    const test::fs::path meant = L"C:\\" + meantName;
    if (program.codePage != CP_UTF8) {
      ASSERT_TRUE(test::fs::create_directory(meant));
    }
    const ChosenFolder chosen(L"dovrin-chosen");
    for (const test::fs::path& folder : {lookAlike.path(), meant, chosen.path()}) {
      if (test::fs::exists(folder)) {
        test::writeFile(folder / L"f.txt", rar);
      }
    }
    const std::wstring value = meant.wstring() + L"\\";
    storeWide(value);
    // Opened at the default, not at the look-alike; cancelled, it leaves the value as it is.
    {
      InteractiveRun run(program);
      ASSERT_TRUE(run.dialogShown());
      EXPECT_EQ(run.awaitOneOf({defaultLabel, lookAlike.name()}), defaultLabel);
      EXPECT_EQ(run.answer(IDCANCEL), 0u);
    }
    EXPECT_EQ(storedFolder(), value);
    // A folder chosen replaces it.
    {
      InteractiveRun run(program);
      ASSERT_TRUE(run.dialogShown());
      EXPECT_EQ(run.awaitOneOf({defaultLabel, lookAlike.name()}), defaultLabel);
      run.select(chosen.path().wstring());
      ASSERT_TRUE(run.awaitSelection(chosen.name()));
      EXPECT_EQ(run.answer(IDOK), 0u);
    }
    EXPECT_EQ(storedFolder(), chosen.setting());
    EXPECT_EQ(test::wideListing(chosen.path()),
              (std::map<std::wstring, std::string>{{L"f.rar", rar}}));
    EXPECT_EQ(test::wideListing(lookAlike.path()),
              (std::map<std::wstring, std::string>{{L"f.txt", rar}}));
    if (program.codePage != CP_UTF8) {
      EXPECT_EQ(test::wideListing(meant), (std::map<std::wstring, std::string>{{L"f.txt", rar}}));
      test::fs::remove_all(meant);
    }
  }
}

// The file calls read "dir." as "dir": a folder so named (from WSL, or a share served by Linux)
// chosen in the dialog counts as a cancel, and neither it nor its twin is touched.
TEST_F(Interactive, AFolderEndingInADotChosenIsACancelAndItsTwinIsUntouched) {
  const std::string rar = test::headerOf(test::row("rar")), zip = test::headerOf(test::row("zip"));
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.name);
    const ChosenFolder top(L"dovrin-top");
    const test::fs::path exact = test::withoutNormalizing(top.path());
    test::fs::create_directory(exact / L"dir");
    test::fs::create_directory(exact / L"dir.");
    test::writeFile(exact / L"dir" / L"twin.txt", rar);
    test::writeFile(exact / L"dir." / L"in.txt", zip);
    const test::Listing before = test::listing(top.path());
    storeWide(top.setting());
    {
      InteractiveRun run(program);
      ASSERT_TRUE(run.dialogShown());
      ASSERT_TRUE(run.awaitSelection(top.name()));
      ASSERT_TRUE(run.selectSubfolder(L"dir."));
      EXPECT_EQ(run.answer(IDOK), 0u);
    }
    EXPECT_EQ(storedFolder(), top.setting());  // nothing stored
    EXPECT_EQ(test::listing(top.path()), before);
    // The twin itself, chosen so, is stored and scanned.
    {
      InteractiveRun run(program);
      ASSERT_TRUE(run.dialogShown());
      ASSERT_TRUE(run.awaitSelection(top.name()));
      ASSERT_TRUE(run.selectSubfolder(L"dir"));
      EXPECT_EQ(run.answer(IDOK), 0u);
    }
    EXPECT_EQ(storedFolder(), top.setting() + L"dir\\");
    test::Listing after = before;
    after.erase("dir/twin.txt");
    after["dir/twin.rar"] = rar;
    EXPECT_EQ(test::listing(top.path()), after);
    test::removeTree(top.path());
  }
}

// Files a cloud drive keeps as placeholders (marked so by the rules layer, as Wine marks none)
// are passed over by the scan and not even opened: reading one would download it.
TEST_F(Interactive, TheScanPassesOverFilesNotOnTheMachine) {
  const std::string rar = test::headerOf(test::row("rar"));
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.name);
    const ChosenFolder folder(L"dovrin-cloud");
    std::map<std::wstring, std::string> expected{{L"local.rar", rar}};
    test::writeFile(folder.path() / L"local.txt", rar);
    for (const wchar_t* name : {L"cloud.txt", L"virtual.txt", L"offline.txt"}) {
      test::writeFile(folder.path() / name, rar);
      expected[name] = rar;
    }
    test::markNotOnTheMachine({{L"cloud.txt", 0x400000},
                               {L"virtual.txt", 0x40000},
                               {L"offline.txt", FILE_ATTRIBUTE_OFFLINE}});
    storeWide(folder.setting());
    {
      InteractiveRun run(program);
      ASSERT_TRUE(run.dialogShown());
      ASSERT_TRUE(run.awaitSelection(folder.name()));
      EXPECT_EQ(run.answer(IDOK), 0u);
    }
    test::markNotOnTheMachine({});
    EXPECT_EQ(test::wideListing(folder.path()), expected);
    EXPECT_EQ(only(test::takeProgramEvents(), "recalled: "), std::vector<std::string>{});
  }
}

// The files of a folder by their names in UTF-16, each with its content, read through "\\?\",
// which reads no name as a device.
std::map<std::wstring, std::string> exactListing(const test::fs::path& folder) {
  const std::wstring exact = test::withoutNormalizing(folder).wstring();
  std::map<std::wstring, std::string> entries;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((exact + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      entries[found.cFileName] = test::readFile(exact + L"\\" + found.cFileName);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return entries;
}

// Windows reads a reserved name as its device in any folder ("COM7.txt" is the port COM7 before
// Windows 11, "nul.txt" the null device): the scan passes over such names unopened. COM7 and
// LPT3 lead to a pipe that counts who connects, which is how Wine shows its own reading; COM0
// and LPT¹, which Windows documents and Wine reads as files, show in what the program opens.
TEST_F(Interactive, TheScanOpensNoDevice) {
  const std::string rar = test::headerOf(test::row("rar"));
  const std::string lzh = test::headerOf(test::row("lzh"));
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.name);
    const ChosenFolder folder(L"dovrin-devices");
    const test::fs::path exact = test::withoutNormalizing(folder.path());
    std::map<std::wstring, std::string> expected{{L"ok.rar", rar}};
    test::writeFile(exact / L"ok.txt", rar);
    test::writeFile(exact / L"LPT3.zip", lzh);
    expected[L"LPT3.zip"] = lzh;
    for (const wchar_t* name : {L"COM7.txt", L"nul.txt", L"COM0.dat", L"LPT\u00b9.txt",
                                L"CONIN$.txt", L"aux .txt", L"COM10.rar"}) {
      test::writeFile(exact / name, rar);
      expected[name] = rar;
    }
    storeWide(folder.setting());
    {
      const test::PipeServer pipe(L"dovrin-scan");
      const test::DevicesLeadingTo devices(pipe, {L"COM7", L"LPT3"});
      InteractiveRun run(program);
      ASSERT_TRUE(run.dialogShown());
      ASSERT_TRUE(run.awaitSelection(folder.name()));
      EXPECT_EQ(run.answer(IDOK), 0u);
      EXPECT_EQ(pipe.connections(), 0);
    }
    const std::vector<std::string> events = test::takeProgramEvents();
    checkEvents(events);
    std::vector<std::string> opens = only(events, "open: ");
    std::sort(opens.begin(), opens.end());
    EXPECT_EQ(opens, (std::vector<std::string>{"open: COM10.rar", "open: ok.txt"}));
    EXPECT_EQ(exactListing(folder.path()), expected);
    test::removeTree(folder.path());  // through "\\?\": by their names, the devices
  }
}

// A folder with a device's name as a component, chosen, is a cancel: nothing is stored, nothing
// scanned. Stored, it never reaches the shell, which looks at what it is given: the dialog
// opens at the default, and cancelled, leaves the value as it is. (Wine's dialog itself
// selects no such folder, so without this the dialog would show none selected.)
TEST_F(Interactive, AFolderNamedAsADeviceIsNeitherOpenedNorScanned) {
  const std::string rar = test::headerOf(test::row("rar"));
  SHFILEINFOW drive{};
  ASSERT_NE(SHGetFileInfoW(L"C:\\", 0, &drive, sizeof drive, SHGFI_DISPLAYNAME), 0u);
  const std::wstring defaultLabel = drive.szDisplayName;
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.name);
    const ChosenFolder top(L"dovrin-device-folders");
    const test::fs::path exact = test::withoutNormalizing(top.path());
    for (const wchar_t* name : {L"COM7.txt", L"aux"}) {
      test::fs::create_directory(exact / name);
      test::writeFile(exact / name / L"in.txt", rar);
    }
    const test::Listing before = test::listing(top.path());
    storeWide(top.setting());
    {
      InteractiveRun run(program);
      ASSERT_TRUE(run.dialogShown());
      ASSERT_TRUE(run.awaitSelection(top.name()));
      ASSERT_TRUE(run.selectSubfolder(L"aux"));
      EXPECT_EQ(run.answer(IDOK), 0u);
    }
    EXPECT_EQ(storedFolder(), top.setting());
    EXPECT_EQ(test::listing(top.path()), before);
    const std::wstring stored = top.setting() + L"COM7.txt\\";
    storeWide(stored);
    {
      InteractiveRun run(program);
      ASSERT_TRUE(run.dialogShown());
      EXPECT_EQ(run.awaitOneOf({defaultLabel, L"COM7.txt"}), defaultLabel);
      EXPECT_EQ(run.answer(IDCANCEL), 0u);
    }
    EXPECT_EQ(storedFolder(), stored);
    test::removeTree(top.path());
  }
}

}  // namespace
}  // namespace dovrin
