// The folder chooser on Windows: the shell's folder-browse dialog.
#include "shell/win32/item_list.h"

#include <cstring>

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
  WCHAR widePath[platform::kMaxPath] = {};
  MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path, -1, widePath, platform::kMaxPath);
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

// Whether `path`, the 8-bit path of the chosen folder, is its own. The shell spells a folder
// named "x＼..＼.." by best fit as x\..\.., two folders up from it.
bool spellsTheChoice(LPCITEMIDLIST chosen, const char* path) {
  WCHAR wide[MAX_PATH];
  char spelled[platform::kMaxPath];
  return SHGetPathFromIDListW(chosen, wide) &&
         platform::spellExactly(wide, spelled, sizeof spelled) && std::strcmp(spelled, path) == 0;
}

}  // namespace

const char* chooseFolder(void* owner, const char* title, const char* initialPath, char* result) {
  result[0] = '\0';
  // The initial path while the dialog runs, the chosen one after it.
  char working[platform::kMaxPath];
  if (!BoundedText(working).append(initialPath).fits()) return result;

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
  if (chosen != nullptr && SHGetPathFromIDListA(chosen, working) && working[0] != '\0' &&
      spellsTheChoice(chosen, working) &&
      !BoundedText(result, kChosenFolderSize).append(working).endWith('\\').fits()) {
    result[0] = '\0';
  }
  releaseItemList(chosen);
  return result;
}

}  // namespace dovrin
