#include "platform/posix/renames.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>  // renameat, renameat2
#include <cstring>
#include <initializer_list>

#include "base/bounded_text.h"
#include "platform/posix/places.h"

namespace dovrin::platform {
namespace {

void (*gBetweenLinkAndUnlink)() = nullptr;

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

// An entry's folder, opened to be looked at, and the entry's name in it.
class Parent {
 public:
  explicit Parent(const char* path) : place_(path) {
    if (!place_.reached()) return;
    const char* name = place_.name();
    const char* separator = std::strrchr(name, '/');
    char folder[PATH_MAX];
    BoundedText text(folder);
    if (separator == nullptr) {
      text.append('.');
    } else {
      text.append(name, separator == name ? 1 : static_cast<std::size_t>(separator - name));
    }
    if (!text.fits()) {
      errno = ENAMETOOLONG;
      return;
    }
    base_ = separator != nullptr ? separator + 1 : name;
    folder_ = openat(place_.at(), folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  ~Parent() {
    if (folder_ >= 0) close(folder_);
  }
  Parent(const Parent&) = delete;
  Parent& operator=(const Parent&) = delete;

  int folder() const { return folder_; }  // -1: errno tells why
  const char* base() const { return base_; }

 private:
  Place place_;
  int folder_ = -1;
  const char* base_ = nullptr;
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

// The refusals after the new name's: those the kernel makes before it takes an entry out of
// its folder, the same for a rename and for an unlink.
int removalRefusal(int folder, const char* name) {
  // As the kernel asks it of the folder: EROFS, then EPERM where it is immutable, then EACCES.
  if (faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) return errno;
  struct statx folderStatus, fileStatus;
  if (statx(folder, "", AT_EMPTY_PATH, STATX_MODE | STATX_UID, &folderStatus) != 0) return errno;
  if (statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_UID, &fileStatus) != 0) return errno;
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

// Whether `name` in `folder` is the entry `linked` describes.
bool names(int at, const char* name, const struct stat& linked) {
  struct stat status;
  return fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == linked.st_dev &&
         status.st_ino == linked.st_ino;
}

// The signals that end a process, held for as long as it lives: one that comes meanwhile
// acts after. Faults the process itself causes are not held: held, they would end it at once.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
      sigdelset(&all, fault);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

enum class Linked : unsigned char { Done, Refused, NoLinks };

// The second step: the new link, and the old name's unlink, with nothing between them that a
// signal could end.
Linked linkThenUnlink(const Parent& from, const Parent& to, RenameResult* result) {
  struct stat file;
  if (fstatat(from.folder(), from.base(), &file, AT_SYMLINK_NOFOLLOW) != 0) {
    result->error = errno;
    return Linked::Refused;
  }
  const SignalsHeld held;
  if (linkat(from.folder(), from.base(), to.folder(), to.base(), 0) != 0) {
    result->error = errno;
    return linksRefused(errno) ? Linked::NoLinks : Linked::Refused;
  }
  if (gBetweenLinkAndUnlink != nullptr) gBetweenLinkAndUnlink();
  // Another program may have renamed a file of its own onto the old name since: that name is
  // then its file's, and this one already has no name but the new.
  if (!names(from.folder(), from.base(), file)) {
    result->error = 0;
    return Linked::Done;
  }
  if (unlinkat(from.folder(), from.base(), 0) == 0) {
    result->error = 0;
    return Linked::Done;
  }
  // The old name stays: the new link is taken away again, so the file keeps one name. A new
  // name that no longer names the file is another's, and left alone.
  result->error = errno;
  result->bothNamesLeft =
      names(to.folder(), to.base(), file) && unlinkat(to.folder(), to.base(), 0) != 0;
  return Linked::Refused;
}

}  // namespace

int renameRefusal(const char* existingName, const char* newName, NewName known) {
  const Parent from(existingName);
  if (from.folder() < 0) return errno;
  struct statvfs system;
  if (fstatvfs(from.folder(), &system) == 0 && (system.f_flag & ST_RDONLY) != 0) return EROFS;
  if (known == NewName::Taken) return EEXIST;
  if (known == NewName::OnDisk) {
    const Parent to(newName);
    if (to.folder() < 0) return errno;
    struct stat status;
    // EOVERFLOW: there, but too large to be described.
    if (fstatat(to.folder(), to.base(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno == EOVERFLOW) {
      return EEXIST;
    }
    if (errno != ENOENT) return errno;
  }
  return removalRefusal(from.folder(), from.base());
}

RenameResult renameWithoutReplacing(const char* existingName, const char* newName) {
  RenameResult result{0, RenameStep::NoReplace, false};
  const Parent from(existingName), to(newName);
  if (from.folder() < 0 || to.folder() < 0) {
    result.error = errno;
    return result;
  }
  if (renameat2(from.folder(), from.base(), to.folder(), to.base(), RENAME_NOREPLACE) == 0) {
    return result;
  }
  result.error = errno;
  if (!isMissingFeature(result.error)) return result;

  // Nothing is made that the system would then refuse to take away: a link in an append-only
  // or sticky folder whose old name could not be unlinked would stay as a second name.
  result.step = RenameStep::LinkThenUnlink;
  result.error = renameRefusal(existingName, newName, NewName::OnDisk);
  if (result.error != 0) return result;
  if (linkThenUnlink(from, to, &result) != Linked::NoLinks) return result;

  result.step = RenameStep::CheckThenRename;
  struct stat status;
  if (fstatat(to.folder(), to.base(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno == EOVERFLOW) {
    result.error = EEXIST;
  } else if (errno != ENOENT) {
    result.error = errno;
  } else {
    result.error = renameat(from.folder(), from.base(), to.folder(), to.base()) == 0 ? 0 : errno;
  }
  return result;
}

void setBetweenLinkAndUnlink(void (*hook)()) {
  gBetweenLinkAndUnlink = hook;
}

}  // namespace dovrin::platform
