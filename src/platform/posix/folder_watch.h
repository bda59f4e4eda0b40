// A folder the native program's folder run cannot scan is an error its user is told of; the
// Windows program keeps that run silent. The runs give no result for it, so the layer tells
// what it met where it meets it: the program's current directory changes only through
// SetCurrentDirectoryA, and a scan lists only that directory.
#pragma once

namespace dovrin::platform {

// Told, with the errno, of a folder SetCurrentDirectoryA could not enter, and of one entered
// whose listing (a search of the current directory by a bare pattern) could not be opened or
// broke off. `folder` is the path as SetCurrentDirectoryA was given it.
using FolderRefused = void (*)(const char* folder, int reason);

// Null: nobody is told (the command-line runs, whose bare patterns also search the current
// directory, pass over what they cannot find).
void watchFolders(FolderRefused refused);

}  // namespace dovrin::platform
