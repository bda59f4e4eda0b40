// Where the POSIX layer keeps the per-user registry.
#pragma once

#include "base/bounded_text.h"

namespace dovrin::platform {

// Appends the user's settings folder, ${XDG_CONFIG_HOME:-$HOME/.config}, to `path`: the key
// HKEY_CURRENT_USER\Software lies there. False when neither names an absolute folder; whether
// it fitted, `path` says.
bool configHome(BoundedText& path);

}  // namespace dovrin::platform
