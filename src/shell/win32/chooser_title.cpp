#include "shell/win32/chooser_title.h"

#include <cstddef>

#include "platform/win32/exact_spelling.h"
#include "shell/folder_chooser.h"

namespace dovrin {

namespace {

// Room for the title in any code page; a translation that needs more is passed over.
char gTitle[512];

// Spells the entry `id` of the string table in `language`, if the program has that table,
// into gTitle. A table holds 16 entries, each its length in UTF-16 units and then its text,
// without a terminator; the table of entry `id` is the (id / 16 + 1)th.
bool spellEntry(UINT id, LANGID language) {
  const HRSRC found = FindResourceExA(nullptr, RT_STRING, MAKEINTRESOURCEA(id / 16 + 1), language);
  if (found == nullptr) return false;
  const HGLOBAL loaded = LoadResource(nullptr, found);
  const auto* table = static_cast<const WCHAR*>(loaded != nullptr ? LockResource(loaded) : nullptr);
  if (table == nullptr) return false;
  const std::size_t units = SizeofResource(nullptr, found) / sizeof(WCHAR);
  std::size_t at = 0;  // the entry's length, its text after it
  for (UINT entry = 0; entry < id % 16 && at < units; ++entry) at += 1 + table[at];
  if (at >= units || table[at] == 0 || table[at] > units - at - 1) return false;
  const int length = table[at];
  const int written =
      platform::spellExactly(table + at + 1, length, gTitle, static_cast<int>(sizeof gTitle) - 1);
  if (written < 0) return false;
  gTitle[written] = '\0';
  return true;
}

}  // namespace

const char* chooserTitleFor(LANGID language) {
  const WORD primary = PRIMARYLANGID(language);
  const LANGID tried[] = {language, MAKELANGID(primary, SUBLANG_NEUTRAL),
                          MAKELANGID(primary, SUBLANG_DEFAULT),
                          MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL)};
  for (const LANGID each : tried) {
    if (spellEntry(kChooserTitleId, each)) return gTitle;
  }
  gTitle[0] = '\0';
  return gTitle;
}

const char* chooserTitle() {
  return chooserTitleFor(GetUserDefaultUILanguage());
}

}  // namespace dovrin
