// Where the XDG base-directory and user-directory rules put a user's files.
#pragma once

#include <cstddef>

#include "base/bounded_text.h"

namespace dovrin::platform {

// Appends ${XDG_CONFIG_HOME:-$HOME/.config} to `path`. False when neither names an absolute
// folder; whether it fitted, `path` says.
bool configHome(BoundedText& path);

// XDG_DOWNLOAD_DIR from user-dirs.dirs in the config home, into `buffer` (`size` bytes), or
// false when it is not set, not absolute, no folder, or does not fit.
bool downloadFolder(char* buffer, std::size_t size);

}  // namespace dovrin::platform
