// Renames that never replace a name, on every file system, and the one decision of what the
// system would refuse a rename for, which the run and the native program's -n both take.
#pragma once

#include <signal.h>

#include <cstddef>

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
  LinkThenUnlink,   // where the file system refuses that flag: a new link, the old name aside
  CheckThenRename,  // where it refuses links too: the new name found free, then rename
};

// What a rename that could not finish its steps left, beside what its error says.
enum class Left : unsigned char {
  AsTold,       // the file has the old name where the rename failed, else the new
  BothNames,    // the file has the old name and the new
  NewAndAside,  // the file has the new name, and `aside` as well
  OldAndAside,  // the file has the old name, and `aside` as well
  OtherAside,   // another file, found under one of the names meanwhile, could not be put
                // back there: it has `aside`
};

// A name of the program's own beside the file, ".dovrin-" and 16 random hexadecimal digits.
constexpr std::size_t kAsideNameSize = 32;

struct RenameResult {
  int error;  // 0: renamed; otherwise why not, an errno value
  RenameStep step;
  Left left;
  char aside[kAsideNameSize];  // where `left` names it
};

// Renames `existingName` to `newName` (paths of any length; one folder, opened once, holds
// both names whenever their folders are written alike) and never replaces an entry:
// renameat2 with RENAME_NOREPLACE. Where the file system refuses the flag (EINVAL, ENOSYS,
// EOPNOTSUPP), after renameRefusal finds nothing, the signals that end a process held:
// a link under the new name; the old name renamed aside to a fresh random name of the
// program's own; and that name unlinked only once it and the new name are seen to be one file
// (device and inode). Anything else found aside (a file another program renamed onto the old
// name meanwhile) is linked back under the old name, never over another. Where links are
// refused (EPERM: none on this file system, or protected_hardlinks; a missing feature;
// EMLINK; or EIO, once the new name is seen to be still free), the new name is looked for
// and, when free, a plain rename. That last step leaves a window: a name another program
// makes between the look and the rename is replaced.
RenameResult renameWithoutReplacing(const char* existingName, const char* newName);

// The signals whose default ends a process, but for the faults it causes itself (held, those
// would end it at once): held on every thread while a rename takes its steps.
void endingSignals(sigset_t* set);

}  // namespace dovrin::platform
