/*
 * Joins a user's config path from environment variables alone, writing to the buffer only once the
 * whole path is known to fit.
 */
#include "platform/posix/xdg.h"

#include <cstdlib>
#include <cstring>

namespace dovrin::platform {

bool configHome(char* buffer, std::size_t size) {
  const char* configured = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  const char* base = configured;
  const char* suffix = "";
  if (configured == nullptr || configured[0] != '/') {  // a relative one is to be ignored
    if (home == nullptr || home[0] != '/') return false;
    base = home;
    suffix = "/.config";
  }
  const std::size_t baseLength = std::strlen(base), suffixLength = std::strlen(suffix);
  // Equality fails too, leaving room for the terminator: "/home/u" with "/.config" is 15
  // characters and needs 16 bytes.
  if (baseLength + suffixLength >= size) return false;
  std::memcpy(buffer, base, baseLength);
  // The extra byte is the suffix's terminator, which ends the joined path.
  std::memcpy(buffer + baseLength, suffix, suffixLength + 1);
  return true;
}

}  // namespace dovrin::platform
