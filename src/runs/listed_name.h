// Whether a name that a directory listing delivered reaches exactly the entry it came from when
// it is handed back to the file calls. Windows converts each stored name to the code page for
// the 8-bit listing, best fit included (U+00A5 becomes a backslash under code page 932, U+FF1A
// a colon under 1252), and Wine passes Linux names holding '\' or ':' as they are; such a name
// reads as a path into another folder. The file calls also drop a trailing dot or space, so
// "good.zip." opens "good.zip".
#pragma once

#include "platform/name_rules.h"

namespace dovrin {

// Decided on the bytes under `rules`: with the backslash, no path syntax, wildcard, quote or
// control byte outside a double-byte character, no lead byte without its second byte, and no
// trailing dot or space; with '/', only what POSIX itself refuses. An empty name names nothing.
bool namesItsOwnEntry(const char* name, const NameRules& rules);

// Whether a path as it was given (a dropped name) reaches the entry it spells. With the
// backslash, the file calls drop a dot or a space that ends a component ("dir.\x" opens
// "dir\x", "good.zip." opens "good.zip"), and a colon after the drive part names a stream of a
// file, whose own name then looks like one to rename ("report.docx::$DATA" opens report.docx).
// "." and ".." stand as they are. With '/', every path is its own.
bool namesItsOwnPath(const char* path, const NameRules& rules);

}  // namespace dovrin
