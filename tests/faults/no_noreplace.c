/* Preloaded into the program, this makes renameat2 answer as a file system without
 * RENAME_NOREPLACE does (EINVAL), so the program's fallback is what renames. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>

int renameat2(int oldDirectory, const char* oldPath, int newDirectory, const char* newPath,
              unsigned int flags) {
  (void)oldDirectory, (void)oldPath, (void)newDirectory, (void)newPath, (void)flags;
  errno = EINVAL;
  return -1;
}
