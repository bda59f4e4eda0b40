#include "shell/posix/xdg.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/bounded_text.h"
#include "platform/platform.h"
#include "platform/posix/files.h"
#include "platform/posix/registry.h"

namespace dovrin {
namespace {

// The file's text, at most `size` - 1 bytes of it, zero-terminated; false when unreadable.
bool readText(const char* path, char* text, std::size_t size) {
  const int fd = platform::openRegularFile(AT_FDCWD, path);
  if (fd < 0) return false;
  const ssize_t got = read(fd, text, size - 1);
  close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  return true;
}

}  // namespace

// The line is XDG_DOWNLOAD_DIR="$HOME/..." or an absolute path, in double quotes, with
// backslash escapes.
bool downloadFolder(char* buffer, std::size_t size) {
  char path[platform::kFullPathSize];
  BoundedText file(path);
  char text[16384];
  if (!platform::configHome(file) || !file.append("/user-dirs.dirs").fits() ||
      !readText(path, text, sizeof text)) {
    return false;
  }

  static constexpr char kKey[] = "XDG_DOWNLOAD_DIR=\"";
  for (const char* line = text; line != nullptr && *line != '\0';) {
    while (*line == ' ' || *line == '\t') ++line;
    if (std::strncmp(line, kKey, sizeof kKey - 1) == 0) {
      const char* at = line + sizeof kKey - 1;
      BoundedText folder(buffer, size);
      constexpr char kHome[] = "$HOME";
      constexpr std::size_t kHomeLength = sizeof kHome - 1;
      if (std::strncmp(at, kHome, kHomeLength) == 0 &&
          (at[kHomeLength] == '/' || at[kHomeLength] == '"')) {
        const char* home = std::getenv("HOME");
        if (home == nullptr) return false;
        folder.append(home);
        at += kHomeLength;
      }
      for (; *at != '"' && *at != '\0' && *at != '\n'; ++at) {
        if (*at == '\\' && at[1] != '\0' && at[1] != '\n') ++at;
        folder.append(*at);
      }
      return *at == '"' && folder.fits() && buffer[0] == '/' && platform::isFolder(buffer);
    }
    line = std::strchr(line, '\n');
    if (line != nullptr) ++line;
  }
  return false;
}

}  // namespace dovrin
