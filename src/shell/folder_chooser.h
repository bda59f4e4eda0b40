// Asking the user for one folder: the shell's folder dialog on Windows, a GTK folder chooser
// or a question on the terminal on Linux.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace dovrin {

// The chooser's title in the user's language: Japanese ("拡張子を修正するファイルのある
// ディレクトリ") for a Japanese user, English ("The folder of the files whose extensions are
// to be fixed") otherwise, and English wherever the text interface cannot spell the language.
// In the encoding of the system's text interface: on Windows the code page the program runs
// under, on Linux the locale's charset; both known only once it runs. Each system keeps the
// translations its own way: Windows in the program's string table, Linux in its catalogues.
const char* chooserTitle();

// Room the result of chooseFolder needs: a path the system takes (its terminator included) and
// the separator put after it.
inline constexpr std::size_t kChosenFolderSize = platform::kMaxPath + 1;

// Shows the chooser at `initialPath` and gives `result` (kChosenFolderSize bytes), which holds
// the chosen folder's absolute path ending in a separator, or empty text after a cancel or
// when the initial path is too long to show.
const char* chooseFolder(void* owner, const char* title, const char* initialPath, char* result);

// The folder to start at when none has been chosen yet.
void defaultFolder(char* buffer, std::size_t size);

}  // namespace dovrin
