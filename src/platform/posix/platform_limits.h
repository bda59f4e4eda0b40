#pragma once

#include <climits>
#include <cstddef>

namespace dovrin::platform {

// Long paths are ordinary on Linux: where Windows has MAX_PATH and the 1024-byte path buffers,
// paths are held in four times PATH_MAX. A call takes a path of less than PATH_MAX bytes; the
// layer reaches an entry of a longer one through its folder (places.h), as mv does.
inline constexpr std::size_t kMaxPath = 4 * PATH_MAX;
inline constexpr std::size_t kFullPathSize = 4 * PATH_MAX;
inline constexpr std::size_t kMaxFileName = NAME_MAX + 1;
inline constexpr std::size_t kMaxValueSize = PATH_MAX;  // a settings value, as long as a path

// A name without wildcards is stored as it is written: no other case, no short alias.
inline constexpr bool kNamesAreExact = true;

// Workers a pass may have read ahead of it: enough to keep a share's or a disk's queue full.
inline constexpr int kPassWorkers = 16;

}  // namespace dovrin::platform
