// The parts of the Windows folder chooser that speak to the shell in item lists.
#pragma once

#include <shlobj.h>
#include <windows.h>

namespace dovrin {

// The dialog's event callback: once the dialog is ready, selects the folder `data` names.
int CALLBACK onChooserEvent(HWND dialog, UINT event, LPARAM parameter, LPARAM data);

// The shell's item list of `path` (shorter than MAX_PATH), or null. Freed by releaseItemList.
LPITEMIDLIST pathToItemList(const char* path);

// Frees a list through the shell's allocator; null frees nothing.
void releaseItemList(LPITEMIDLIST list);

}  // namespace dovrin
