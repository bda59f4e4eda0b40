// Names as the active code page spells them exactly, or not at all. Windows hands an 8-bit
// program every name converted to its code page: a character the code page lacks becomes a
// look-alike where there is one ("best fit": a full-width backslash a backslash, U+00A5 one
// under code page 932) and '?' where there is none. Such a spelling is another name: it leads
// into other folders, reaches other entries, or stands for many as a wildcard.
#pragma once

#include <windows.h>

#include <cstddef>

namespace dovrin::platform {

// Writes the spelling of `length` UTF-16 units of `text` to `bytes` (at most `capacity`, no
// terminator added) and gives its length in bytes. Gives -1 when a character has no spelling
// of its own in the code page (an unpaired surrogate included) or the spelling does not fit.
// Empty text has the empty spelling.
int spellExactly(const WCHAR* text, int length, char* bytes, int capacity);

// The same in the code page `codePage` rather than the active one.
int spellExactly(UINT codePage, const WCHAR* text, int length, char* bytes, int capacity);

// The same for zero-terminated text, into `size` bytes with the terminator. Gives false, and
// leaves `buffer` empty, where the text has no exact spelling that fits.
bool spellExactly(const WCHAR* text, char* buffer, std::size_t size);

}  // namespace dovrin::platform
