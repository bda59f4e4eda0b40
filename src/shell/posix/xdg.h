// The user's download folder, as the XDG user-directory rules name it: where the folder
// chooser opens when no folder has been chosen yet.
#pragma once

#include <cstddef>

namespace dovrin {

// XDG_DOWNLOAD_DIR from user-dirs.dirs in the config home, into `buffer` (`size` bytes), or
// false when it is not set, not absolute, no folder, or does not fit.
bool downloadFolder(char* buffer, std::size_t size);

}  // namespace dovrin
