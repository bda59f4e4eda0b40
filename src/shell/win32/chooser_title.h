// The folder chooser's title, from the program's string table (res/strings.rc).
#pragma once

#include <windows.h>

namespace dovrin {

// The title's entry in the string table.
inline constexpr UINT kChooserTitleId = 1;

// The title for the UI language `language`, as the active code page spells it exactly: from
// the table of that language, else of its primary language (neutral, then default), else of
// English. A table whose title the code page cannot spell (Japanese under 1252) is passed
// over for the next. Empty where the program carries no title at all. chooserTitle() is this
// for the user's UI language.
const char* chooserTitleFor(LANGID language);

}  // namespace dovrin
