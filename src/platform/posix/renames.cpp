#include "platform/posix/renames.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>  // renameat, renameat2
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "base/bounded_text.h"
#include "platform/posix/places.h"

namespace dovrin::platform {
namespace {

// The file system lacks what was asked for: the next step may do without it.
bool isMissingFeature(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

// A link refused as links are where a file system has none (EPERM, as the kernel answers for
// one without them, and as protected_hardlinks answers), where the file has as many as it may
// have, or where the call is missing. The rename itself may still be made.
bool linksRefused(int error) {
  return error == EPERM || error == EMLINK || isMissingFeature(error);
}

// The bytes of `path` before its entry's name.
std::size_t prefixOf(const char* path) {
  const char* separator = std::strrchr(path, '/');
  return separator != nullptr ? static_cast<std::size_t>(separator + 1 - path) : 0;
}

bool inOneFolder(const char* existingName, const char* newName) {
  const std::size_t prefix = prefixOf(existingName);
  return prefix == prefixOf(newName) && std::memcmp(existingName, newName, prefix) == 0;
}

// The folder of a rename's two names, opened once: every step names both relative to it, so
// that nothing done to the path meanwhile takes a step into another folder. A new name whose
// folder is written otherwise has a folder of its own.
class Folders {
 public:
  Folders(const char* existingName, const char* newName)
      : oneFolder_(inOneFolder(existingName, newName)),
        fromPlace_(existingName),
        toPlace_(oneFolder_ ? "" : newName) {
    from_ = open(fromPlace_, &fromName_, &fromOpened_);
    if (from_ == kNone) return;
    if (oneFolder_) {
      to_ = from_;
      toName_ = newName + prefixOf(newName);
    } else {
      to_ = open(toPlace_, &toName_, &toOpened_);
    }
  }
  ~Folders() {
    if (fromOpened_ >= 0) close(fromOpened_);
    if (toOpened_ >= 0) close(toOpened_);
  }
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;

  bool reached() const { return from_ != kNone && to_ != kNone; }  // else errno tells why
  int from() const { return from_; }
  const char* fromName() const { return fromName_; }
  int to() const { return to_; }
  const char* toName() const { return toName_; }

 private:
  static constexpr int kNone = -2;  // never a descriptor, nor AT_FDCWD

  // The folder `place` names its entry in, and the entry's bare name; kNone where it cannot
  // be reached.
  static int open(const Place& place, const char** name, int* opened) {
    if (!place.reached()) return kNone;
    const char* path = place.name();
    const char* separator = std::strrchr(path, '/');
    if (separator == nullptr) {
      *name = path;
      return place.at();  // the current folder, or the one the walk opened
    }
    char folder[PATH_MAX];
    BoundedText text(folder);
    text.append(path, separator == path ? 1 : static_cast<std::size_t>(separator - path));
    if (!text.fits()) {
      errno = ENAMETOOLONG;
      return kNone;
    }
    *opened = openat(place.at(), folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    *name = separator + 1;
    return *opened >= 0 ? *opened : kNone;
  }

  bool oneFolder_;
  Place fromPlace_, toPlace_;
  int from_ = kNone, to_ = kNone;
  int fromOpened_ = -1, toOpened_ = -1;
  const char* fromName_ = nullptr;
  const char* toName_ = nullptr;
};

bool hasFileOwnerCapability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, sets) != 0) return false;
  return (sets[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

constexpr unsigned kUnchangeable = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;

bool hasAttribute(const struct statx& status, std::uint64_t attribute) {
  return (status.stx_attributes & status.stx_attributes_mask & attribute) != 0;
}

// The entry `name` of `folder` that a mount covers, where root may look at it: through a copy
// of the folder's mount without the mounts on it. False where it cannot be looked at.
bool coveredEntry(int folder, const char* name, struct statx* status) {
  const int tree = static_cast<int>(
      syscall(SYS_open_tree, folder, "", AT_EMPTY_PATH | 1 /* OPEN_TREE_CLONE */ | O_CLOEXEC));
  if (tree < 0) return false;
  const bool seen = statx(tree, name, AT_SYMLINK_NOFOLLOW, STATX_UID, status) == 0;
  close(tree);
  return seen;
}

// A file as a name shows it: its device and inode.
struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

// The file `name` in `folder` names, without following a link, and how many names it has;
// false, with errno, where not.
bool look(int folder, const char* name, Identity* identity, nlink_t* links = nullptr) {
  struct stat status;
  if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  *identity = {status.st_dev, status.st_ino};
  if (links != nullptr) *links = status.st_nlink;
  return true;
}

// The refusals after the new name's: those the kernel makes before it takes an entry out of
// its folder, the same for a rename and for an unlink. `file` is told the entry's file.
int removalRefusal(int folder, const char* name, Identity* file) {
  // As the kernel asks it of the folder: EROFS, then EPERM where it is immutable, then EACCES.
  if (faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) return errno;
  struct statx folderStatus, fileStatus;
  if (statx(folder, "", AT_EMPTY_PATH, STATX_MODE | STATX_UID, &folderStatus) != 0) return errno;
  if (statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_UID | STATX_INO, &fileStatus) != 0) {
    return errno;
  }
  *file = {makedev(fileStatus.stx_dev_major, fileStatus.stx_dev_minor), fileStatus.stx_ino};
  if (hasAttribute(folderStatus, STATX_ATTR_APPEND)) return EPERM;
  const bool mountPoint = hasAttribute(fileStatus, STATX_ATTR_MOUNT_ROOT);
  // The kernel looks at the entry in the folder, not at what is mounted on it.
  const bool judged = !mountPoint || coveredEntry(folder, name, &fileStatus);
  if (judged) {
    const uid_t self = geteuid();
    if ((folderStatus.stx_mode & S_ISVTX) != 0 && fileStatus.stx_uid != self &&
        folderStatus.stx_uid != self && !hasFileOwnerCapability()) {
      return EPERM;
    }
    if (hasAttribute(fileStatus, kUnchangeable)) return EPERM;
  }
  return mountPoint ? EBUSY : 0;
}

// renameRefusal, in the folders of a rename.
int refusal(const Folders& folders, NewName known, Identity* file) {
  struct statvfs system;
  const int looked =
      folders.from() == AT_FDCWD ? statvfs(".", &system) : fstatvfs(folders.from(), &system);
  if (looked == 0 && (system.f_flag & ST_RDONLY) != 0) return EROFS;
  if (known == NewName::Taken) return EEXIST;
  if (known == NewName::OnDisk) {
    struct stat status;
    // EOVERFLOW: there, but too large to be described.
    if (fstatat(folders.to(), folders.toName(), &status, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno == EOVERFLOW) {
      return EEXIST;
    }
    if (errno != ENOENT) return errno;
  }
  return removalRefusal(folders.from(), folders.fromName(), file);
}

// The signals that end a process, held on this thread for as long as it lives: one that comes
// meanwhile acts after. The process's other threads hold them always (the read-ahead's
// workers, and GTK's, which start with them held).
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t ending;
    endingSignals(&ending);
    pthread_sigmask(SIG_BLOCK, &ending, &saved_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// A fresh name of the program's own for `folder`, free when looked at: random, so that no
// other program can know it before it is made. False, with errno, where none is found free.
bool nameAside(int folder, char* name) {
  static std::uint64_t seed = 0, count = 0;
  if (seed == 0 && getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) {
    seed = static_cast<std::uint64_t>(getpid()) << 32 ^ static_cast<std::uint64_t>(time(nullptr));
  }
  for (int tries = 0; tries < 4; ++tries) {
    std::uint64_t value = seed + 0x9e3779b97f4a7c15u * ++count;  // splitmix64
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9u;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebu;
    value ^= value >> 31;
    std::snprintf(name, kAsideNameSize, ".dovrin-%016llx", static_cast<unsigned long long>(value));
    Identity there;
    if (look(folder, name, &there)) continue;
    if (errno == ENOENT) return true;
    return false;
  }
  errno = EEXIST;
  return false;
}

enum class Removed : unsigned char {
  Yes,
  NotOwn,      // what the name named is not the twin's file, and is put back
  TwinGone,    // the twin is no more; what the name named is put back
  TwinUnseen,  // `result` tells why the twin could not be looked at; the name put back
  Failed,      // `result` tells why; the name is as it was
  LeftAside,   // `result` tells why; the name's file has the name aside instead
  OtherAside,  // `result` tells why; a file that is not the twin's has the name aside
};

// Puts the file named `aside` back under `name`, by a link, which replaces nothing.
bool putBack(int folder, const char* aside, const char* name) {
  return linkat(folder, aside, folder, name, 0) == 0 && unlinkat(folder, aside, 0) == 0;
}

// Takes `name` away from `folder` where it names the file `twin` (in `twinFolder`) names too, and
// never deletes what it has not just seen to be that file: the name is renamed aside to a fresh
// name of the program's own, and that name unlinked only once it and `twin` are seen to be one
// file, by device and inode. Anything else found aside is put back under `name`.
// With `expected`, the name is taken away where it names that file, and no twin is looked at.
Removed removeOwn(int folder, const char* name, int twinFolder, const char* twin,
                  RenameResult* result, const Identity* expected = nullptr) {
  char* const aside = result->aside;
  if (!nameAside(folder, aside) || renameat(folder, name, folder, aside) != 0) {
    result->error = errno;
    return Removed::Failed;
  }
  Identity found, other;
  if (!look(folder, aside, &found)) {
    // ENOENT: the name aside was taken away meanwhile, so there is nothing to remove.
    if (errno == ENOENT) return Removed::Yes;
    result->error = errno;
    return Removed::LeftAside;
  }
  Removed removed = Removed::NotOwn;
  if (expected != nullptr) {
    other = *expected;
  } else if (!look(twinFolder, twin, &other)) {
    result->error = errno;
    removed = errno == ENOENT ? Removed::TwinGone : Removed::TwinUnseen;
  }
  if (removed == Removed::NotOwn) {
    if (found == other) {
      if (unlinkat(folder, aside, 0) == 0) return Removed::Yes;
      result->error = errno;
      return Removed::LeftAside;
    }
  }
  if (!putBack(folder, aside, name)) {
    result->error = errno;
    return Removed::OtherAside;
  }
  return removed;
}

enum class Linked : unsigned char { Done, Refused, NoLinks };

// Whether the file system that holds `folder` numbers its names rather than its files: sshfs,
// whose SFTP carries no inode numbers, gives each name a number of its own, so that two links of
// one file look like two files of one link each. Told by the mount table, once a file system.
bool numbersNames(int folder) {
  static dev_t known = 0;
  static bool answer = false;
  struct stat status;
  if (fstatat(folder, ".", &status, 0) != 0) return false;
  if (known != 0 && status.st_dev == known) return answer;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, " %u:%u ", major(status.st_dev), minor(status.st_dev));
  answer = false;
  if (FILE* table = std::fopen("/proc/self/mountinfo", "re")) {
    char line[4096];
    while (std::fgets(line, sizeof line, table) != nullptr) {
      const char* fields = std::strstr(line, " - ");
      if (std::strstr(line, wanted) != nullptr && fields != nullptr &&
          std::strncmp(fields + 3, "fuse.sshfs ", 11) == 0) {
        answer = true;
        break;
      }
    }
    std::fclose(table);
  }
  known = status.st_dev;
  return answer;
}

// The new link taken away again, as removeOwn takes a name away, where it names the file the
// old name names (or, given, the file `linked`): the rename fails with the error `result` has,
// and the file keeps its one name.
Linked takeLinkAway(const Folders& folders, RenameResult* result,
                    const Identity* linked = nullptr) {
  const int error = result->error;
  switch (removeOwn(folders.to(), folders.toName(), folders.from(), folders.fromName(), result,
                    linked)) {
    case Removed::Yes:
    case Removed::NotOwn:  // the new name is another program's already
    case Removed::TwinGone:
      break;
    case Removed::Failed:
      // ENOENT: another program took the new name away already.
      if (result->error != ENOENT) result->left = Left::BothNames;
      break;
    case Removed::TwinUnseen:
      result->left = Left::BothNames;
      break;
    case Removed::LeftAside:
      result->left = Left::OldAndAside;
      break;
    case Removed::OtherAside:
      result->left = Left::OtherAside;
      break;
  }
  result->error = error;
  return Linked::Refused;
}

// The second step: a new link, then the old name taken away as removeOwn takes it, with the
// signals held throughout. `file`: the old name's file, as seen before the link.
Linked linkThenUnlink(const Folders& folders, const Identity& file, RenameResult* result) {
  const SignalsHeld held;
  const int at = folders.from();
  const char* const from = folders.fromName();
  const char* const to = folders.toName();
  const bool linkedNow = linkat(at, from, folders.to(), to, 0) == 0;
  if (!linkedNow) {
    const int error = errno;
    if (linksRefused(error)) return Linked::NoLinks;
    result->error = error;
    if (error != EIO) return Linked::Refused;
  }
  // What the link linked: another program may have put another file under the old name since
  // it was looked at, which is then not the file to rename; the new name is taken away again.
  // Some FUSE file systems answer EIO for what they lack: a new name still free then shows that
  // nothing was made, and the step without links may rename; one that names another file, that
  // the name was taken; one that names the file, the link made after all.
  Identity linked;
  nlink_t linkedNames = 0;
  if (!look(folders.to(), to, &linked, &linkedNames)) {
    if (!linkedNow) return errno == ENOENT ? Linked::NoLinks : Linked::Refused;
    result->error = errno;
    if (result->error != ENOENT) result->left = Left::BothNames;
    return Linked::Refused;
  }
  if (!linkedNow && !(linked == file)) {
    result->error = EEXIST;
    return Linked::Refused;
  }
  if (!(linked == file) && linkedNames < 2 && numbersNames(folders.to())) {
    // A link made, and the file shows one name: where the file system numbers its names, not
    // its files, no look tells one file from another. The old name is taken away at once.
    // Another program's file renamed onto it in the moment between the link and the unlink
    // would go with it: that one call is the step's limit there.
    if (unlinkat(at, from, 0) == 0) {
      result->error = 0;
      return Linked::Done;
    }
    result->error = errno;
    if (result->error == ENOENT) {
      // Another program took the old name away meanwhile, most likely to a name of its own:
      // the new link would be the file's second name, and is taken away again.
      if (unlinkat(folders.to(), to, 0) != 0 && errno != ENOENT) result->left = Left::BothNames;
      return Linked::Refused;
    }
    result->left = Left::BothNames;
    return Linked::Refused;
  }
  if (!(linked == file)) {
    // The old name still the file seen: the new name was another's meanwhile; else the file
    // seen is no longer under the old name.
    Identity old;
    result->error = look(at, from, &old) && old == file ? EEXIST : ENOENT;
    return takeLinkAway(folders, result);
  }
  // The old name, taken away where it names the new name's file: what the old name named at
  // the link, which may be another file than the one seen before it, as renameat2 too renames
  // what the name names when it is made.
  switch (removeOwn(at, from, folders.to(), to, result)) {
    case Removed::Yes:
      result->error = 0;
      return Linked::Done;
    case Removed::NotOwn: {
      // A file another program renamed onto the old name meanwhile, now back under it; or
      // the new name another program's, and the file back under its old one.
      Identity linked;
      result->error = look(folders.to(), to, &linked) && linked == file ? 0 : EEXIST;
      return Linked::Done;
    }
    case Removed::TwinGone:  // another program took the new name away; the file has the old
      return Linked::Refused;
    case Removed::TwinUnseen:
      result->left = Left::BothNames;
      return Linked::Refused;
    case Removed::LeftAside:
      result->left = Left::NewAndAside;
      return Linked::Refused;
    case Removed::OtherAside:
      result->left = Left::OtherAside;
      return Linked::Refused;
    case Removed::Failed:
      break;
  }
  if (result->error == ENOENT) {
    // Another program took the old name away meanwhile. Unlinked, it leaves the file the new
    // name alone: renamed. Renamed elsewhere, it leaves the file a name of that program's as
    // well as the new one, which is taken away again, so that the file keeps one name.
    Identity now;
    nlink_t names = 0;
    if (look(folders.to(), to, &now, &names) && now == linked && names >= 2 &&
        names == linkedNames) {
      return takeLinkAway(folders, result, &linked);
    }
    result->error = 0;
    return Linked::Done;
  }
  return takeLinkAway(folders, result);
}

}  // namespace

void endingSignals(sigset_t* set) {
  sigemptyset(set);
  for (const int signal :
       {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGSTKFLT,
        SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR}) {
    sigaddset(set, signal);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(set, signal);
}

int renameRefusal(const char* existingName, const char* newName, NewName known) {
  const Folders folders(existingName, newName);
  if (!folders.reached()) return errno;
  Identity file;
  return refusal(folders, known, &file);
}

RenameResult renameWithoutReplacing(const char* existingName, const char* newName) {
  RenameResult result{0, RenameStep::NoReplace, Left::AsTold, {}};
  const Folders folders(existingName, newName);
  if (!folders.reached()) {
    result.error = errno;
    return result;
  }
  if (renameat2(folders.from(), folders.fromName(), folders.to(), folders.toName(),
                RENAME_NOREPLACE) == 0) {
    return result;
  }
  result.error = errno;
  if (!isMissingFeature(result.error)) return result;

  // Nothing is made that the system would then refuse to take away: a link in an append-only
  // or sticky folder whose old name could not be unlinked would stay as a second name.
  result.step = RenameStep::LinkThenUnlink;
  Identity file;
  result.error = refusal(folders, NewName::OnDisk, &file);
  if (result.error != 0) return result;
  if (linkThenUnlink(folders, file, &result) != Linked::NoLinks) return result;

  result.step = RenameStep::CheckThenRename;
  result.error = 0;
  struct stat status;
  if (fstatat(folders.to(), folders.toName(), &status, AT_SYMLINK_NOFOLLOW) == 0 ||
      errno == EOVERFLOW) {
    result.error = EEXIST;
  } else if (errno != ENOENT) {
    result.error = errno;
  } else if (renameat(folders.from(), folders.fromName(), folders.to(), folders.toName()) != 0) {
    result.error = errno;
  }
  return result;
}

}  // namespace dovrin::platform
