#pragma once

#include <climits>
#include <cstddef>

namespace dovrin::platform {

// Long paths are ordinary on Linux: PATH_MAX stands where Windows has MAX_PATH and the
// 1024-byte path buffers.
inline constexpr std::size_t kMaxPath = PATH_MAX;
inline constexpr std::size_t kFullPathSize = PATH_MAX;
inline constexpr std::size_t kMaxFileName = NAME_MAX + 1;
inline constexpr std::size_t kMaxValueSize = PATH_MAX;  // a settings value, as long as a path

// A name without wildcards is stored as it is written: no other case, no short alias.
inline constexpr bool kNamesAreExact = true;

}  // namespace dovrin::platform
