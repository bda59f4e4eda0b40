// Renames that never replace a name, on every file system, and the one decision of what the
// system would refuse a rename for, which the run and the native program's -n both take.
#pragma once

namespace dovrin::platform {

// What the caller knows of a rename's new name: nothing (it is looked for on the disk), or,
// from an account of renames it foresees, that the name is free or taken.
enum class NewName : unsigned char { OnDisk, Free, Taken };

// Why the system would refuse to rename `existingName` to `newName`, an entry of the same
// folder, as far as what can be looked at shows it; 0 when nothing does. The checks come in
// the order the kernel makes them for a rename that may not replace: a read-only file system
// (EROFS); the new name taken (EEXIST); the folder's rights (EPERM where it is immutable,
// EACCES where the process may not write to it); an append-only folder (EPERM); a sticky
// folder that neither the process's user nor the file belongs to, to a process without
// CAP_FOWNER, and an immutable or append-only file (EPERM), judged by the entry a mount
// covers where a file is mounted over the name; a mount point (EBUSY). Only root can look
// at the entry a mount covers; for anyone else such a name is judged a mount point alone.
int renameRefusal(const char* existingName, const char* newName, NewName known);

// The way a rename went.
enum class RenameStep : unsigned char {
  NoReplace,        // renameat2 with RENAME_NOREPLACE
  LinkThenUnlink,   // where the file system refuses that flag: a new link, then the old unlinked
  CheckThenRename,  // where it refuses links too: the new name found free, then rename
};

struct RenameResult {
  int error;  // 0: renamed; otherwise why not, an errno value
  RenameStep step;
  // The file was linked under the new name, and neither the unlink of its old name nor that
  // of the new link was then permitted: it has both names.
  bool bothNamesLeft;
};

// Renames `existingName` to `newName` (paths of any length) and never replaces an entry:
// renameat2 with RENAME_NOREPLACE; where the file system refuses the flag (EINVAL, ENOSYS,
// EOPNOTSUPP), after renameRefusal finds nothing, a link and then the unlink of the old
// name, with the signals that end a process held between the two, and the unlink only while
// the old name still names the file linked; where links are refused (EPERM: none on this
// file system, or protected_hardlinks; or a missing feature, or EMLINK), the new name
// looked for and, when free, a plain rename. That last step alone leaves a window: a name
// another program makes between the look and the rename is replaced.
RenameResult renameWithoutReplacing(const char* existingName, const char* newName);

// For tests: called between the link and the unlink, with the signals held.
void setBetweenLinkAndUnlink(void (*hook)());

}  // namespace dovrin::platform
