// Names as the active code page spells them exactly, or not at all. Windows hands an 8-bit
// program every name converted to its code page: a character the code page lacks becomes a
// look-alike where there is one ("best fit": a full-width backslash a backslash, U+00A5 one
// under code page 932) and '?' where there is none. Such a spelling is another name: it leads
// into other folders, reaches other entries, or stands for many as a wildcard.
//
// U+FFFD, the replacement character, has no exact spelling either: it is what stands in for
// bytes that could not be decoded (Wine gives it for a Linux name that is not UTF-8), so a
// name holding it is not the name stored, and may be the spelling of several.
#pragma once

#include <windows.h>

#include <cstddef>

namespace dovrin::platform {

// Writes the spelling of `length` UTF-16 units of `text` to `bytes` (at most `capacity`, no
// terminator added) and gives its length in bytes. Gives -1 when a character has no spelling
// of its own in the code page (an unpaired surrogate and U+FFFD included) or the spelling does
// not fit. Empty text has the empty spelling.
int spellExactly(const WCHAR* text, int length, char* bytes, int capacity);

// The same in the code page `codePage` rather than the active one.
int spellExactly(UINT codePage, const WCHAR* text, int length, char* bytes, int capacity);

// The same for zero-terminated text, into `size` bytes with the terminator. Gives false, and
// leaves `buffer` empty, where the text has no exact spelling that fits.
bool spellExactly(const WCHAR* text, char* buffer, std::size_t size);

// The other way: zero-terminated text of the active code page as zero-terminated UTF-16, into
// `capacity` units with the terminator. Gives false, leaving `wide` empty, for bytes that are
// no text of the code page or text that does not fit. Only the program's own spellings come
// back this way, so a failure means a name that names nothing.
bool readExactly(const char* text, WCHAR* wide, int capacity);

}  // namespace dovrin::platform
