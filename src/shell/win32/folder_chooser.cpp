// The folder chooser on Windows: the shell's folder-browse dialog.
#include "shell/win32/item_list.h"

#include "base/bounded_text.h"
#include "platform/win32/exact_spelling.h"
#include "shell/folder_chooser.h"

namespace dovrin {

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
