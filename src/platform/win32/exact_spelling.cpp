#include "platform/win32/exact_spelling.h"

namespace dovrin::platform {

int spellExactly(UINT codePage, const WCHAR* text, int length, char* bytes, int capacity) {
  if (length == 0) return 0;
  // UTF-8 spells every character but an unpaired surrogate, which this flag refuses. Windows
  // takes neither the no-best-fit flag nor the default-character report for it (Wine does).
  const bool utf8 = codePage == CP_UTF8;
  BOOL usedDefault = FALSE;
  const int written =
      WideCharToMultiByte(codePage, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, text,
                          length, bytes, capacity, nullptr, utf8 ? nullptr : &usedDefault);
  return written > 0 && !usedDefault ? written : -1;
}

int spellExactly(const WCHAR* text, int length, char* bytes, int capacity) {
  return spellExactly(GetACP(), text, length, bytes, capacity);
}

bool spellExactly(const WCHAR* text, char* buffer, std::size_t size) {
  const int written =
      size > 0 ? spellExactly(text, lstrlenW(text), buffer, static_cast<int>(size) - 1) : -1;
  if (written < 0) {
    if (size > 0) buffer[0] = '\0';
    return false;
  }
  buffer[written] = '\0';
  return true;
}

}  // namespace dovrin::platform
