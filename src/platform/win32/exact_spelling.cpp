#include "platform/win32/exact_spelling.h"

namespace dovrin::platform {
namespace {

constexpr WCHAR kReplacementCharacter = 0xFFFD;

// What the conversions accept, by their documentation. UTF-8 and GB18030 take one flag, that
// no invalid character pass, and neither a default character nor the report of its use. The
// ISO 2022, ISCII and symbol code pages and UTF-7 take no flag at all, and say nothing of
// what they could not convert; no process runs under them.
enum class CodePageKind { kUnicode, kFlagless, kOrdinary };

CodePageKind kindOf(UINT codePage) {
  switch (codePage) {
    case CP_UTF8:
    case 54936:
      return CodePageKind::kUnicode;
    case CP_UTF7:
    case 42:
    case 50220:
    case 50221:
    case 50222:
    case 50225:
    case 50227:
    case 50229:
      return CodePageKind::kFlagless;
    default:
      return codePage >= 57002 && codePage <= 57011 ? CodePageKind::kFlagless
                                                    : CodePageKind::kOrdinary;
  }
}

}  // namespace

int spellExactly(UINT codePage, const WCHAR* text, int length, char* bytes, int capacity) {
  if (length == 0) return 0;
  for (int i = 0; i < length; ++i) {
    if (text[i] == kReplacementCharacter) return -1;
  }
  int written = 0;
  switch (kindOf(codePage)) {
    case CodePageKind::kUnicode:
      // Every character but an unpaired surrogate, which the flag refuses.
      written = WideCharToMultiByte(codePage, WC_ERR_INVALID_CHARS, text, length, bytes, capacity,
                                    nullptr, nullptr);
      break;
    case CodePageKind::kOrdinary: {
      BOOL usedDefault = FALSE;
      written = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text, length, bytes, capacity,
                                    nullptr, &usedDefault);
      if (usedDefault) return -1;
      break;
    }
    case CodePageKind::kFlagless:
      return -1;  // no way to tell an exact spelling from a lossy one
  }
  return written > 0 ? written : -1;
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

bool readExactly(const char* text, WCHAR* wide, int capacity) {
  const UINT codePage = GetACP();
  const DWORD flags = kindOf(codePage) == CodePageKind::kFlagless ? 0 : MB_ERR_INVALID_CHARS;
  if (capacity > 0 && MultiByteToWideChar(codePage, flags, text, -1, wide, capacity) > 0) {
    return true;
  }
  if (capacity > 0) wide[0] = L'\0';
  return false;
}

}  // namespace dovrin::platform
