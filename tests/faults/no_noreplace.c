/* Preloaded into the program, this makes renameat2 answer as a file system without
 * RENAME_NOREPLACE does (EINVAL), so the program's fallback is what renames. With
 * NO_NOREPLACE_FAIL=CALL:ERRNO in the environment it also fails one later step, as a network
 * file system may fail any call: "look:EIO" the first look at a link's new name after the
 * link, "unlink:EPERM" the first unlink. ERRNO is EIO, ESTALE or EPERM. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

int renameat2(int oldDirectory, const char* oldPath, int newDirectory, const char* newPath,
              unsigned int flags) {
  (void)oldDirectory, (void)oldPath, (void)newDirectory, (void)newPath, (void)flags;
  errno = EINVAL;
  return -1;
}

static char gLinked[4096]; /* the last link's new name, until it is looked at */

/* The error NO_NOREPLACE_FAIL gives `call`, once; 0 for none. */
static int failure(const char* call) {
  static int failed = 0;
  const char* setting = getenv("NO_NOREPLACE_FAIL");
  const size_t length = strlen(call);
  if (failed || setting == NULL || strncmp(setting, call, length) != 0 || setting[length] != ':')
    return 0;
  failed = 1;
  const char* error = setting + length + 1;
  return strcmp(error, "EIO") == 0 ? EIO : strcmp(error, "ESTALE") == 0 ? ESTALE : EPERM;
}

int linkat(int oldDirectory, const char* oldPath, int newDirectory, const char* newPath,
           int flags) {
  int (*real)(int, const char*, int, const char*, int) = dlsym(RTLD_NEXT, "linkat");
  const int result = real(oldDirectory, oldPath, newDirectory, newPath, flags);
  if (result == 0) snprintf(gLinked, sizeof gLinked, "%s", newPath);
  return result;
}

int fstatat(int directory, const char* path, struct stat* status, int flags) {
  int (*real)(int, const char*, struct stat*, int) = dlsym(RTLD_NEXT, "fstatat");
  if (gLinked[0] != '\0' && strcmp(path, gLinked) == 0) {
    gLinked[0] = '\0';
    const int error = failure("look");
    if (error != 0) {
      errno = error;
      return -1;
    }
  }
  return real(directory, path, status, flags);
}

int unlinkat(int directory, const char* path, int flags) {
  int (*real)(int, const char*, int) = dlsym(RTLD_NEXT, "unlinkat");
  const int error = failure("unlink");
  if (error != 0) {
    errno = error;
    return -1;
  }
  return real(directory, path, flags);
}
