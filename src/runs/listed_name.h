// Whether a name that a directory listing delivered reaches exactly the entry it came from when
// it is handed back to the file calls. Windows converts each stored name to the code page for
// the 8-bit listing, best fit included (U+00A5 becomes a backslash under code page 932, U+FF1A
// a colon under 1252), and Wine passes Linux names holding '\' or ':' as they are; such a name
// reads as a path into another folder. The file calls also drop a trailing dot or space, so
// "good.zip." opens "good.zip"; and they open a device, not a file, for a reserved name
// ("COM7.txt" is the port COM7, "NUL" the null device), whatever folder holds it.
#pragma once

#include "platform/name_rules.h"

namespace dovrin {

// Decided on the bytes under `rules`: with the backslash, no path syntax, wildcard, quote or
// control byte outside a double-byte character, no lead byte without its second byte, no
// trailing dot or space, and no reserved device name (CON, PRN, AUX, NUL, COM0 to COM9, LPT0
// to LPT9, COM¹ to LPT³ as the code page spells the digits, CONIN$, CONOUT$: in any case, alone
// or before an extension, spaces before it dropped); with '/', only what POSIX itself refuses.
// An empty name names nothing.
bool namesItsOwnEntry(const char* name, const NameRules& rules);

// Whether a path as it was given (a dropped name) reaches the file on a disk it spells. With the
// backslash, where the file calls read '/' as a separator too, they drop a dot or a space that
// ends a component ("dir.\x" and "dir./x" open "dir\x", "good.zip." opens "good.zip"), a colon
// after the drive part names a stream of a file, whose own name then looks like one to rename
// ("report.docx::$DATA" opens report.docx), a component that is a reserved device name (as
// namesItsOwnEntry says) opens the device, and a path in the device namespace opens what the
// object manager finds there: a pipe, a port, a volume ("\\.\pipe\x", "\\?\GLOBALROOT\..."; of
// the "\\?\" paths only those of a drive, "\\?\C:\", and of a share, "\\?\UNC\", are files), as
// does a server's share of pipes or mailslots ("\\server\pipe\x"). "." and ".." stand as they
// are. With '/', every path is its own.
bool namesItsOwnPath(const char* path, const NameRules& rules);

}  // namespace dovrin
