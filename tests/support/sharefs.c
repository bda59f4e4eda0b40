/* sharefs: a FUSE file system that shows a folder of the host as a network share or a FUSE
 * mount would: every request crosses to this process, each listing, open, read and rename
 * may wait a set time as a round trip to a server does, and it can lack what such file
 * systems lack (rename flags, links). Lookups are free and the attributes come with the
 * listing, as on a share whose listing carries them. Requests are served on many threads.
 *
 *   sharefs [--delay-us=N] [--no-rename-flags] [--no-links] [--links-eio]
 *           [--intruders=FOLDER] [--log=FILE] FOLDER MOUNTPOINT [FUSE OPTION...]
 *
 *   --delay-us=N        each listing, open, read and rename waits N microseconds
 *   --no-rename-flags   a rename with flags (RENAME_NOREPLACE, RENAME_EXCHANGE) answers
 *                       EINVAL, as FUSE file systems without them do
 *   --no-links          a new link answers EPERM, as file systems without links (FAT, exFAT)
 *   --links-eio         a new link answers EIO and makes nothing, as rclone's mount does
 *   --intruders=FOLDER  right after each link it makes, the server renames a file of FOLDER
 *                       (a folder of the one shown), where one is left, onto the link's old
 *                       name: another program at that very moment, as the server sees it.
 *                       Not where that name is hidden: no other program knows a hidden name
 *                       a run makes for itself
 *   --log=FILE          each rename, link and unlink asked for, with its answer, one line each
 *                       appended to FILE: "rename NOREPLACE a b: EINVAL", "link a b: 0"
 *
 * The FUSE options are libfuse's: -f to stay in the foreground, -o allow_other, and so on.
 * Files are made and renamed by this process, so they belong to its user. */
#define FUSE_USE_VERSION 35
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static struct {
  int folder; /* the folder shown, opened before the mount */
  long delayMicroseconds;
  int noRenameFlags;
  int noLinks;
  int linksEio;
  const char* intruders; /* NULL: none */
  int log;               /* -1: none */
} gShare = {-1, 0, 0, 0, 0, NULL, -1};

/* One line of the log, written whole. */
static int logged(const char* request, unsigned int flags, const char* from, const char* to,
                  int result) {
  if (gShare.log < 0) return result;
  char line[3 * 4096];
  const char* flag = flags == 0                  ? ""
                     : flags == RENAME_NOREPLACE ? " NOREPLACE"
                     : flags == RENAME_EXCHANGE  ? " EXCHANGE"
                                                 : " FLAGS";
  const int length =
      snprintf(line, sizeof line, "%s%s %s%s%s: %s\n", request, flag, from, to != NULL ? " " : "",
               to != NULL ? to : "", result == 0 ? "0" : strerrorname_np(-result));
  if (length > 0 && (size_t)length < sizeof line) {
    const ssize_t written = write(gShare.log, line, (size_t)length);
    (void)written; /* a line lost shows in the log itself */
  }
  return result;
}

/* A round trip to the server. */
static void roundTrip(void) {
  if (gShare.delayMicroseconds <= 0) return;
  struct timespec wait = {gShare.delayMicroseconds / 1000000,
                          (gShare.delayMicroseconds % 1000000) * 1000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

/* FUSE paths begin with '/'; the folder's own calls take them relative to it. */
static const char* relative(const char* path) {
  while (*path == '/') ++path;
  return *path != '\0' ? path : ".";
}

static int failure(int result) {
  return result < 0 ? -errno : result;
}

static void* shareInit(struct fuse_conn_info* connection, struct fuse_config* config) {
  (void)connection;
  config->use_ino = 1;
  /* The kernel keeps what a listing or lookup told it for a second, as a share's client does;
   * every open still goes to the server (no kernel_cache), so reads do too. */
  config->entry_timeout = 1.0;
  config->attr_timeout = 1.0;
  config->negative_timeout = 0.0;
  /* An unlink reaches the folder at once, even of a file still open here (each open holds a
   * descriptor of its own there): the kernel sends a close's release after the close has
   * returned, so hiding a file unlinked while open would make a run's steps depend on timing. */
  config->hard_remove = 1;
  return NULL;
}

static int shareGetattr(const char* path, struct stat* status, struct fuse_file_info* file) {
  if (file != NULL) return failure(fstat((int)file->fh, status));
  return failure(fstatat(gShare.folder, relative(path), status, AT_SYMLINK_NOFOLLOW));
}

static int shareAccess(const char* path, int mode) {
  return failure(faccessat(gShare.folder, relative(path), mode, AT_SYMLINK_NOFOLLOW));
}

static int shareReadlink(const char* path, char* buffer, size_t size) {
  if (size == 0) return -EINVAL;
  const ssize_t length = readlinkat(gShare.folder, relative(path), buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

static int shareOpendir(const char* path, struct fuse_file_info* file) {
  const int folder = openat(gShare.folder, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -errno;
  DIR* listing = fdopendir(folder);
  if (listing == NULL) {
    const int reason = errno;
    close(folder);
    return -reason;
  }
  file->fh = (uint64_t)(uintptr_t)listing;
  return 0;
}

/* The whole listing in one reply, each entry with its attributes. */
static int shareReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info* file, enum fuse_readdir_flags flags) {
  (void)path, (void)offset, (void)flags;
  roundTrip();
  DIR* listing = (DIR*)(uintptr_t)file->fh;
  rewinddir(listing);
  for (const struct dirent* entry; (entry = readdir(listing)) != NULL;) {
    struct stat status;
    if (fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      memset(&status, 0, sizeof status);
      status.st_ino = entry->d_ino;
      status.st_mode = (mode_t)DTTOIF(entry->d_type);
    }
    if (fill(buffer, entry->d_name, &status, 0, FUSE_FILL_DIR_PLUS) != 0) break;
  }
  return 0;
}

static int shareReleasedir(const char* path, struct fuse_file_info* file) {
  (void)path;
  closedir((DIR*)(uintptr_t)file->fh);
  return 0;
}

static int shareMkdir(const char* path, mode_t mode) {
  return failure(mkdirat(gShare.folder, relative(path), mode));
}

static int shareRmdir(const char* path) {
  return failure(unlinkat(gShare.folder, relative(path), AT_REMOVEDIR));
}

static int shareUnlink(const char* path) {
  return logged("unlink", 0, relative(path), NULL,
                failure(unlinkat(gShare.folder, relative(path), 0)));
}

static int shareSymlink(const char* target, const char* path) {
  return failure(symlinkat(target, gShare.folder, relative(path)));
}

static int shareMknod(const char* path, mode_t mode, dev_t device) {
  return failure(mknodat(gShare.folder, relative(path), mode, device));
}

static int shareRename(const char* from, const char* to, unsigned int flags) {
  roundTrip();
  if (flags != 0 && gShare.noRenameFlags)
    return logged("rename", flags, relative(from), relative(to), -EINVAL);
  return logged(
      "rename", flags, relative(from), relative(to),
      failure(renameat2(gShare.folder, relative(from), gShare.folder, relative(to), flags)));
}

/* Another program's file, of --intruders, renamed onto `name`. */
static void intrude(const char* name) {
  const int folder = openat(gShare.folder, gShare.intruders, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = folder >= 0 ? fdopendir(folder) : NULL;
  if (listing == NULL) {
    if (folder >= 0) close(folder);
    return;
  }
  const struct dirent* entry;
  while ((entry = readdir(listing)) != NULL && entry->d_type != DT_REG) {
  }
  if (entry != NULL) {
    char intruder[4096];
    snprintf(intruder, sizeof intruder, "%s/%s", gShare.intruders, entry->d_name);
    if (renameat(gShare.folder, intruder, gShare.folder, name) == 0) {
      logged("intruder", 0, intruder, name, 0);
    }
  }
  closedir(listing);
}

static int shareLink(const char* from, const char* to) {
  if (gShare.noLinks) return logged("link", 0, relative(from), relative(to), -EPERM);
  if (gShare.linksEio) return logged("link", 0, relative(from), relative(to), -EIO);
  const int result = failure(linkat(gShare.folder, relative(from), gShare.folder, relative(to), 0));
  if (result == 0 && gShare.intruders != NULL && strrchr(from, '/')[1] != '.') {
    intrude(relative(from));
  }
  return logged("link", 0, relative(from), relative(to), result);
}

static int shareChmod(const char* path, mode_t mode, struct fuse_file_info* file) {
  if (file != NULL) return failure(fchmod((int)file->fh, mode));
  return failure(fchmodat(gShare.folder, relative(path), mode, 0));
}

static int shareChown(const char* path, uid_t user, gid_t group, struct fuse_file_info* file) {
  if (file != NULL) return failure(fchown((int)file->fh, user, group));
  return failure(fchownat(gShare.folder, relative(path), user, group, AT_SYMLINK_NOFOLLOW));
}

static int shareTruncate(const char* path, off_t size, struct fuse_file_info* file) {
  if (file != NULL) return failure(ftruncate((int)file->fh, size));
  const int opened = openat(gShare.folder, relative(path), O_WRONLY | O_CLOEXEC);
  if (opened < 0) return -errno;
  const int result = failure(ftruncate(opened, size));
  close(opened);
  return result;
}

static int shareUtimens(const char* path, const struct timespec times[2],
                        struct fuse_file_info* file) {
  if (file != NULL) return failure(futimens((int)file->fh, times));
  return failure(utimensat(gShare.folder, relative(path), times, AT_SYMLINK_NOFOLLOW));
}

static int shareOpen(const char* path, struct fuse_file_info* file) {
  roundTrip();
  const int opened = openat(gShare.folder, relative(path), (file->flags & ~O_NOFOLLOW) | O_CLOEXEC);
  if (opened < 0) return -errno;
  file->fh = (uint64_t)opened;
  return 0;
}

static int shareCreate(const char* path, mode_t mode, struct fuse_file_info* file) {
  roundTrip();
  const int opened = openat(gShare.folder, relative(path), file->flags | O_CREAT | O_CLOEXEC, mode);
  if (opened < 0) return -errno;
  file->fh = (uint64_t)opened;
  return 0;
}

static int shareRead(const char* path, char* buffer, size_t size, off_t offset,
                     struct fuse_file_info* file) {
  (void)path;
  roundTrip();
  const ssize_t count = pread((int)file->fh, buffer, size, offset);
  return count < 0 ? -errno : (int)count;
}

static int shareWrite(const char* path, const char* buffer, size_t size, off_t offset,
                      struct fuse_file_info* file) {
  (void)path;
  const ssize_t count = pwrite((int)file->fh, buffer, size, offset);
  return count < 0 ? -errno : (int)count;
}

static int shareStatfs(const char* path, struct statvfs* status) {
  (void)path;
  return failure(fstatvfs(gShare.folder, status));
}

static int shareRelease(const char* path, struct fuse_file_info* file) {
  (void)path;
  close((int)file->fh);
  return 0;
}

static int shareFsync(const char* path, int dataOnly, struct fuse_file_info* file) {
  (void)path;
  return failure(dataOnly ? fdatasync((int)file->fh) : fsync((int)file->fh));
}

static const struct fuse_operations kShareOperations = {
    .getattr = shareGetattr,
    .readlink = shareReadlink,
    .mknod = shareMknod,
    .mkdir = shareMkdir,
    .unlink = shareUnlink,
    .rmdir = shareRmdir,
    .symlink = shareSymlink,
    .rename = shareRename,
    .link = shareLink,
    .chmod = shareChmod,
    .chown = shareChown,
    .truncate = shareTruncate,
    .open = shareOpen,
    .read = shareRead,
    .write = shareWrite,
    .statfs = shareStatfs,
    .release = shareRelease,
    .fsync = shareFsync,
    .opendir = shareOpendir,
    .readdir = shareReaddir,
    .releasedir = shareReleasedir,
    .init = shareInit,
    .access = shareAccess,
    .create = shareCreate,
    .utimens = shareUtimens,
};

static int usage(const char* program) {
  fprintf(stderr,
          "usage: %s [--delay-us=N] [--no-rename-flags] [--no-links] [--links-eio] "
          "[--intruders=FOLDER] [--log=FILE] FOLDER MOUNTPOINT [FUSE OPTION...]\n",
          program);
  return 2;
}

int main(int argc, char** argv) {
  int next = 1;
  for (; next < argc && strncmp(argv[next], "--", 2) == 0; ++next) {
    const char* option = argv[next];
    if (strncmp(option, "--delay-us=", 11) == 0) {
      char* end;
      gShare.delayMicroseconds = strtol(option + 11, &end, 10);
      if (*end != '\0' || gShare.delayMicroseconds < 0) return usage(argv[0]);
    } else if (strcmp(option, "--no-rename-flags") == 0) {
      gShare.noRenameFlags = 1;
    } else if (strcmp(option, "--no-links") == 0) {
      gShare.noLinks = 1;
    } else if (strcmp(option, "--links-eio") == 0) {
      gShare.linksEio = 1;
    } else if (strncmp(option, "--intruders=", 12) == 0) {
      gShare.intruders = option + 12;
    } else if (strncmp(option, "--log=", 6) == 0) {
      gShare.log = open(option + 6, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (gShare.log < 0) {
        perror(option + 6);
        return 1;
      }
    } else {
      return usage(argv[0]);
    }
  }
  if (argc - next < 2) return usage(argv[0]);
  gShare.folder = open(argv[next], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (gShare.folder < 0) {
    perror(argv[next]);
    return 1;
  }
  /* libfuse's own command line: the program's name, the mount point and the FUSE options.
   * Enough threads to serve a reader's many requests at once, as a server does. */
  char* fuseArguments[argc - next + 3];
  int count = 0;
  fuseArguments[count++] = argv[0];
  for (int i = next + 1; i < argc; ++i) fuseArguments[count++] = argv[i];
  fuseArguments[count++] = "-omax_threads=64";
  fuseArguments[count] = NULL;
  umask(0);
  return fuse_main(count, fuseArguments, &kShareOperations, NULL);
}
