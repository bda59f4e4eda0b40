#pragma once

#include <cstddef>

namespace dovrin::platform {

// ${XDG_CONFIG_HOME:-$HOME/.config} into `buffer`, or false when neither names an absolute
// folder or the result does not fit.
bool configHome(char* buffer, std::size_t size);

}  // namespace dovrin::platform
