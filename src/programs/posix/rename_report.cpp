#include "programs/posix/rename_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/bounded_text.h"
#include "platform/platform.h"
#include "programs/posix/output.h"
#include "programs/posix/shell_quote.h"

namespace dovrin {
namespace {

// One line at a time, written whole: two names at their longest, quoted, and the reason.
constexpr std::size_t kReasonSize = 256;
char gLine[2 * quotedSize(platform::kMaxPath) + kReasonSize + 64];

// Why the rename would be refused, or 0, as far as it shows without renaming: a name that
// exists already, and a folder the process may not write to. (A sticky folder, or another
// rename of the same run taking the name first, shows only when the rename is tried.)
int foreseenRefusal(const char* newName) {
  struct stat status;
  if (fstatat(AT_FDCWD, newName, &status, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  // The folder both names are in; a bare name is in the current one.
  char folder[platform::kMaxPath];
  const char* separator = std::strrchr(newName, '/');
  if (separator == nullptr) {
    BoundedText(folder).append('.');
  } else {
    const auto length = separator == newName ? 1 : static_cast<std::size_t>(separator - newName);
    BoundedText(folder).append(newName, length);
  }
  return faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

char* put(char* at, const char* text) {
  const std::size_t length = std::strlen(text);
  std::memcpy(at, text, length);
  return at + length;
}

// "renamed 'a' -> 'b'" on standard output, or, with the reason `refusal` (an errno value),
// "dovrin: cannot rename 'a' -> 'b': reason" on standard error.
void report(const char* existingName, const char* newName, int refusal) {
  char* at = put(gLine, refusal == 0 ? "renamed " : "dovrin: cannot rename ");
  at += quoteForShell(existingName, at);
  at = put(at, " -> ");
  at += quoteForShell(newName, at);
  if (refusal != 0) {
    at = put(at, ": ");
    const char* reason = std::strerror(refusal);
    const std::size_t length = strnlen(reason, kReasonSize - 1);
    std::memcpy(at, reason, length);
    at += length;
  }
  *at++ = '\n';
  writeText(refusal == 0 ? STDOUT_FILENO : STDERR_FILENO, gLine,
            static_cast<std::size_t>(at - gLine));
}

// -v: the rename, and what came of it.
int renameAndReport(const char* existingName, const char* newName) {
  const int renamed = platform::MoveFileA(existingName, newName);
  report(existingName, newName, renamed != 0 ? 0 : errno != 0 ? errno : EIO);
  return renamed;
}

// -n: what would come of the rename, which is not made.
int foreseeAndReport(const char* existingName, const char* newName) {
  report(existingName, newName, foreseenRefusal(newName));
  return 0;
}

}  // namespace

void reportRenames(RenameReport report) {
  switch (report) {
    case RenameReport::Silent:
      platform::setRenameObserver(nullptr);
      break;
    case RenameReport::Renames:
      platform::setRenameObserver(renameAndReport);
      break;
    case RenameReport::WithoutRenaming:
      platform::setRenameObserver(foreseeAndReport);
      break;
  }
}

}  // namespace dovrin
