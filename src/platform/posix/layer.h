// What the POSIX layer's parts share beyond the seam: the current directory as the layer keeps
// it, and which listed entries a search delivers. The read-ahead's workers open what the pass
// opens, so they take both from here.
#pragma once

#include <dirent.h>

namespace dovrin::platform {

// A full path below the current directory as the name relative to it: the same entry, and
// each call that takes it walks only what lies below. Any other path as it stands.
const char* nearPath(const char* path);

// Asks the system for the current directory now, if the layer does not know it yet: after
// that, nearPath only reads what the layer keeps, as threads other than the pass's may. False
// when it cannot be known.
bool knowCurrentDirectory();

// What a search makes of a listed entry of the open folder `folder`. FIFOs, sockets and
// devices, and links to them, are never delivered: a Windows folder cannot hold them, and no
// scan may open them. A link to a folder is a folder, as on Windows; one whose target cannot
// be reached is delivered as a file, which then cannot be opened.
enum class Listed : unsigned char { Never, File, UnreachableLink, Folder };
Listed listedAs(int folder, const dirent& entry);

}  // namespace dovrin::platform
