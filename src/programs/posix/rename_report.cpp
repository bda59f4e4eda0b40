#include "programs/posix/rename_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/bounded_text.h"
#include "platform/platform.h"
#include "platform/posix/messages.h"
#include "programs/posix/output.h"
#include "programs/posix/shell_quote.h"

namespace dovrin {
namespace {

// One line at a time, written whole: two names at their longest, quoted, the reason, and the
// words around them in a translation several times longer than their English.
constexpr std::size_t kReasonSize = 256;
char gExisting[quotedSize(platform::kMaxPath)];
char gNew[quotedSize(platform::kMaxPath)];
char gLine[2 * quotedSize(platform::kMaxPath) + kReasonSize + 512];

// What -n has foreseen of the run so far: each name its renames would have freed or taken, as
// the identity of its folder and the name in it, kept as a 64-bit fingerprint with the state
// in its lowest bit. The table lies in memory that is touched only as -n fills it; a run that
// would fill it past kAccountLimit foresees the rest from the disk alone.
class Account {
 public:
  enum class State : unsigned char { Unknown, Freed, Taken };
  static constexpr std::size_t kSlots = std::size_t{1} << 20;
  static constexpr std::size_t kAccountLimit = kSlots / 4 * 3;

  State stateOf(std::uint64_t name) const {
    for (std::size_t slot = name % kSlots;; slot = (slot + 1) % kSlots) {
      if (slots_[slot] == 0) return State::Unknown;
      if ((slots_[slot] | 1) == name) return (slots_[slot] & 1) != 0 ? State::Taken : State::Freed;
    }
  }
  // Whether both were noted (there was room for them).
  bool note(std::uint64_t freed, std::uint64_t taken) {
    if (used_ + 2 > kAccountLimit) return false;
    put(freed & ~std::uint64_t{1});
    put(taken);
    return true;
  }

 private:
  void put(std::uint64_t entry) {
    for (std::size_t slot = (entry | 1) % kSlots;; slot = (slot + 1) % kSlots) {
      if (slots_[slot] == 0) ++used_;
      if (slots_[slot] == 0 || (slots_[slot] | 1) == (entry | 1)) {
        slots_[slot] = entry;
        return;
      }
    }
  }

  std::uint64_t slots_[kSlots] = {};
  std::size_t used_ = 0;
};

Account gAccount;

// The folder a path names its entry in (a bare name: the current one), and the entry's name.
struct Place {
  char folder[platform::kMaxPath];
  const char* name;
};

bool placeOf(const char* path, Place* place) {
  const char* separator = std::strrchr(path, '/');
  place->name = separator != nullptr ? separator + 1 : path;
  if (separator == nullptr) return BoundedText(place->folder).append('.').fits();
  const auto length = separator == path ? 1 : static_cast<std::size_t>(separator - path);
  return BoundedText(place->folder).append(path, length).fits();
}

// A name in `folder` as the account keeps it: the folder's identity and the name, so that one
// folder reached by two paths is one folder.
std::uint64_t fingerprint(const struct stat& folder, const char* name) {
  std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
  const auto mix = [&hash](const void* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      hash = (hash ^ static_cast<const unsigned char*>(bytes)[i]) * 0x100000001b3u;
    }
  };
  mix(&folder.st_dev, sizeof folder.st_dev);
  mix(&folder.st_ino, sizeof folder.st_ino);
  mix(name, std::strlen(name));
  hash ^= hash >> 29;
  return hash | 1;
}

// Why the system would refuse to rename `existingName` in `folder`, as far as stat and statx
// show it: a folder the process may not write to, an immutable or append-only file or folder,
// a sticky folder that neither the process nor the file belongs to (as mv is told there), a
// file that is a mount point. Or 0.
int refusalOf(const char* folder, const char* existingName) {
  if (faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) != 0) return errno;
  constexpr unsigned kUnchangeable = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  struct statx folderStatus, fileStatus;
  if (statx(AT_FDCWD, folder, 0, STATX_MODE | STATX_UID, &folderStatus) != 0) return errno;
  if (statx(AT_FDCWD, existingName, AT_SYMLINK_NOFOLLOW, STATX_UID, &fileStatus) != 0) {
    return errno;
  }
  if ((folderStatus.stx_attributes & folderStatus.stx_attributes_mask & kUnchangeable) != 0 ||
      (fileStatus.stx_attributes & fileStatus.stx_attributes_mask & kUnchangeable) != 0) {
    return EPERM;
  }
  const uid_t self = geteuid();
  if ((folderStatus.stx_mode & S_ISVTX) != 0 && self != 0 && fileStatus.stx_uid != self &&
      folderStatus.stx_uid != self) {
    return EPERM;
  }
  if ((fileStatus.stx_attributes & fileStatus.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return EBUSY;
  }
  return 0;
}

// "renamed 'a' -> 'b'" on standard output, or, with the reason `refusal` (an errno value),
// "dovrin: cannot rename 'a' -> 'b': reason" on standard error; as its translation has it.
void report(const char* existingName, const char* newName, int refusal) {
  quoteForShell(existingName, gExisting);
  quoteForShell(newName, gNew);
  const char* told = refusal != 0 ? std::strerror(refusal) : "";
  char reason[kReasonSize];
  BoundedText(reason).append(told, strnlen(told, kReasonSize - 1));
  BoundedText line(gLine);
  if (refusal == 0) {
    line.appendFilled(platform::translate("renamed %s -> %s\n"), {gExisting, gNew});
  } else {
    line.appendFilled(platform::translate("dovrin: cannot rename %s -> %s: %s\n"),
                      {gExisting, gNew, reason});
  }
  writeText(refusal == 0 ? STDOUT_FILENO : STDERR_FILENO, line.text(), line.length());
}

// -v: the rename, and what came of it.
int renameAndReport(const char* existingName, const char* newName) {
  const int renamed = platform::MoveFileA(existingName, newName);
  report(existingName, newName, renamed != 0 ? 0 : errno != 0 ? errno : EIO);
  return renamed;
}

// -n: what would come of the rename, which is not made, in the run as the account has it so
// far. A name an earlier rename freed is free, one it took is taken. And a file the account
// knows is not examined again by the run: one renamed away is no longer there, and one put in
// place by a rename has the name its content asks for.
int foreseeAndReport(const char* existingName, const char* newName) {
  Place from, to;
  if (!placeOf(existingName, &from) || !placeOf(newName, &to)) return 0;  // both fit, as paths
  struct stat folder;
  const bool known = stat(from.folder, &folder) == 0;
  const std::uint64_t fromName = known ? fingerprint(folder, from.name) : 0;
  const std::uint64_t toName = known ? fingerprint(folder, to.name) : 0;
  if (known && gAccount.stateOf(fromName) != Account::State::Unknown) return 0;

  int refusal;
  const Account::State target = known ? gAccount.stateOf(toName) : Account::State::Unknown;
  struct stat status;
  if (target == Account::State::Taken) {
    refusal = EEXIST;
  } else if (target == Account::State::Unknown &&
             fstatat(AT_FDCWD, newName, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    refusal = EEXIST;
  } else if (target == Account::State::Unknown && errno != ENOENT) {
    refusal = errno;
  } else {
    refusal = refusalOf(from.folder, existingName);
  }
  report(existingName, newName, refusal);
  if (known && refusal == 0) gAccount.note(fromName, toName);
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
