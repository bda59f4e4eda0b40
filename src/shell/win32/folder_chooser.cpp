// The folder chooser on Windows: the shell's folder-browse dialog.
#include "shell/win32/item_list.h"

#include "base/bounded_text.h"
#include "platform/win32/exact_spelling.h"
#include "shell/folder_chooser.h"

namespace dovrin {

namespace {

// The title in the bytes of the code page the 8-bit dialog interface reads it in. Code page
// 932, as Japanese Windows before 10 runs the program:
constexpr char kChooserTitle932[] =
    "\x8A\x67\x92\xA3\x8E\x71\x82\xF0\x8F\x43\x90\xB3\x82\xB7\x82\xE9\x83\x74\x83\x40\x83\x43"
    "\x83\x8B\x82\xCC\x82\xA0\x82\xE9\x83\x66\x83\x42\x83\x8C\x83\x4E\x83\x67\x83\x8A";
static_assert(sizeof kChooserTitle932 == 42 + 1);
// UTF-8, which the manifest makes the code page on Windows 10 and later:
constexpr char kChooserTitleUtf8[] = "拡張子を修正するファイルのあるディレクトリ";
static_assert(sizeof kChooserTitleUtf8 == 21 * 3 + 1);
// Any other code page: the same in English. Every code page spells ASCII alike, while most
// spell no Japanese at all, and would show the bytes of 932 as other letters ("Šg’£Žq‚ð").
constexpr char kChooserTitleAscii[] = "The folder of the files whose extensions are to be fixed";

}  // namespace

const char* chooserTitle() {
  switch (GetACP()) {
    case 932:
      return kChooserTitle932;
    case CP_UTF8:
      return kChooserTitleUtf8;
    default:
      return kChooserTitleAscii;
  }
}

void defaultFolder(char* buffer, std::size_t size) {
  BoundedText(buffer, size).append("c:\\");
}

LPITEMIDLIST pathToItemList(const char* path) {
  IShellFolder* desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop))) return nullptr;
  WCHAR widePath[platform::kMaxPath];
  if (!platform::readExactly(path, widePath, platform::kMaxPath)) {
    desktop->Release();
    return nullptr;
  }
  LPITEMIDLIST list = nullptr;
  const HRESULT parsed =
      desktop->ParseDisplayName(nullptr, nullptr, widePath, nullptr, &list, nullptr);
  desktop->Release();
  return FAILED(parsed) ? nullptr : list;
}

void releaseItemList(LPITEMIDLIST list) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator))) return;
  allocator->Free(list);
  allocator->Release();
}

// The dialog opens with the initial folder selected, and only that is needed of it. There is
// no pass over the drive letters: it would end with the same selection, and asking each of 26
// drives for its type can wait on network and removable drives before the dialog shows.
int CALLBACK onChooserEvent(HWND dialog, UINT event, LPARAM, LPARAM data) {
  if (event != BFFM_INITIALIZED) return 0;
  const LPITEMIDLIST initial = pathToItemList(reinterpret_cast<const char*>(data));
  SendMessageA(dialog, BFFM_SETSELECTIONA, 0, reinterpret_cast<LPARAM>(initial));
  releaseItemList(initial);
  return 0;
}

namespace {

// Whether a component of `path` ends in a dot or a space. The file calls drop those, so such
// a folder ("dir." from WSL, a share served by Linux) would be read as its twin ("dir").
bool endsAComponentBadly(const WCHAR* path) {
  for (const WCHAR* at = path; *at != L'\0'; ++at) {
    if ((*at == L'.' || *at == L' ') && (at[1] == L'\\' || at[1] == L'\0')) return true;
  }
  return false;
}

// The chosen folder's path as the code page spells it exactly, into `path` (kMaxPath bytes),
// or false where it has no path, no exact spelling (the shell would spell "x＼..＼.." by best
// fit as x\..\.., two folders up from it), or a component a Win32 path cannot name.
bool pathOfChoice(LPCITEMIDLIST chosen, char* path) {
  WCHAR wide[MAX_PATH];
  return SHGetPathFromIDListW(chosen, wide) && wide[0] != L'\0' && !endsAComponentBadly(wide) &&
         platform::spellExactly(wide, path, platform::kMaxPath);
}

// COM initialized for the dialog on this thread, apartment-threaded as the dialog requires,
// and uninitialized when done; false where the thread has COM of another kind already.
class ApartmentForDialog {
 public:
  ApartmentForDialog()
      : initialized_(
            SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
  }
  ~ApartmentForDialog() {
    if (initialized_) CoUninitialize();
  }
  ApartmentForDialog(const ApartmentForDialog&) = delete;
  ApartmentForDialog& operator=(const ApartmentForDialog&) = delete;

  bool initialized() const { return initialized_; }

 private:
  bool initialized_;
};

}  // namespace

const char* chooseFolder(void* owner, const char* title, const char* initialPath, char* result) {
  result[0] = '\0';
  // The initial path while the dialog runs, the chosen one after it.
  char working[platform::kMaxPath];
  if (!BoundedText(working).append(initialPath).fits()) return result;
  const ApartmentForDialog apartment;
  if (!apartment.initialized()) return result;

  BROWSEINFOA info = {};
  info.hwndOwner = static_cast<HWND>(owner);
  info.pidlRoot = nullptr;
  info.pszDisplayName = working;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = onChooserEvent;
  info.lParam = reinterpret_cast<LPARAM>(working);
  info.iImage = 0;
  const LPITEMIDLIST chosen = SHBrowseForFolderA(&info);

  // A choice that yields no path of its own ends the run as a cancel does. The separator test
  // is on the last byte, not the last character: a trailing 0x83 0x5C already ends in one.
  if (chosen != nullptr && pathOfChoice(chosen, working) &&
      !BoundedText(result, kChosenFolderSize).append(working).endWith('\\').fits()) {
    result[0] = '\0';
  }
  releaseItemList(chosen);
  return result;
}

}  // namespace dovrin
