#pragma once

#include <cstddef>

namespace dovrin::platform {

inline constexpr std::size_t kMaxPath = 260;        // MAX_PATH, terminator included
inline constexpr std::size_t kFullPathSize = 1024;  // full paths and search patterns
inline constexpr std::size_t kMaxFileName = 260;    // WIN32_FIND_DATAA::cFileName
inline constexpr std::size_t kMaxValueSize = 256;   // a settings value read back

// Names match without regard to case and through their 8.3 aliases.
inline constexpr bool kNamesAreExact = false;

// The program runs on one thread: a pass reads every file itself.
inline constexpr int kPassWorkers = 0;

}  // namespace dovrin::platform
