/* parallel_reader [-r|-R] [-s STEPS] [-t THREADS] FOLDER [THREADS]
 * parallel_reader [-r|-R] [-s STEPS] [-t THREADS] -- NAME...
 * The floor of a pass that reads in parallel. One listing of FOLDER's plain files (or the NAMEs
 * given, in the current folder, looked up one by one as a command-line pass looks them up),
 * then THREADS threads (default 16), each opening, reading 32 bytes of and closing the next
 * files of the listing: a device or a server serves many requests at once, which a
 * one-at-a-time loop never asks of it. Without -r it decides and renames nothing, so it is what
 * reading the headers alone costs at best. With -r the main thread also walks the listing in
 * order, waits for each header and renames as bench/baseline.c does, never replacing a name:
 * the least a pass that reads ahead and renames in order can cost. STEPS are the calls a
 * rename takes, as the file system leaves them:
 *   rename  renameat2 with RENAME_NOREPLACE (the default)
 *   link    a link under the new name, then the old name unlinked (no rename flags)
 *   aside   a link under the new name, the old name renamed aside to a name of the floor's
 *           own, that name unlinked: the calls Dovrin's rename makes that change the folder
 *           where there are no rename flags but links (sshfs, ntfs-3g), without its looks
 * -R is -r where a file to rename is read again by the main thread first (open, read, close),
 * and renamed by that read: the least a pass can cost that never renames by an earlier read. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

struct Header {
  unsigned char bytes[32];
  int got;           /* bytes read, or -1 */
  atomic_uint ready; /* 1 once the header is read */
};

static char** names;
static enum { kRename, kLink, kAside } steps = kRename;
static int rereading;
static struct Header* headers;
static size_t count;
static atomic_size_t next;
static atomic_long waiting = -1; /* the entry the main thread waits for, or -1 */
static int folder;

static const struct {
  const char* magic;
  unsigned offset, length;
  const char* extension;
} kKinds[] = {{"Rar!", 0, 4, ".rar"},
              {"PK\x03\x04", 0, 4, ".zip"},
              {"-lh", 2, 3, ".lzh"},
              {"\xFF\xFB\x90\x44", 0, 4, ".mp3"}};

static void* reader(void* unused) {
  (void)unused;
  /* Small batches off one counter, in listing order: a thread held up by a slow request does
   * not hold up the share of the others. */
  for (size_t start; (start = atomic_fetch_add(&next, 16)) < count;) {
    const size_t end = start + 16 < count ? start + 16 : count;
    for (size_t i = start; i < end; ++i) {
      struct Header* header = &headers[i];
      header->got = -1;
      const int fd = openat(folder, names[i], O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
      if (fd >= 0) {
        header->got = (int)pread(fd, header->bytes, sizeof header->bytes, 0);
        if (header->got < 0) perror(names[i]);
        close(fd);
      }
      atomic_store(&header->ready, 1);
      if (atomic_load(&waiting) == (long)i) {
        syscall(SYS_futex, &header->ready, FUTEX_WAKE_PRIVATE, INT_MAX, NULL, NULL, 0);
      }
    }
  }
  return NULL;
}

/* As baseline.c: the rename the header asks for, if any. */
static void repair(const char* name, const struct Header* header, int reread) {
  if (header->got != (int)sizeof header->bytes) return;
  const char* dot = strrchr(name, '.');
  if (dot != NULL && strcasecmp(dot, ".GetRight") == 0) return;
  for (unsigned k = 0; k < 4; ++k) {
    if (memcmp(header->bytes + kKinds[k].offset, kKinds[k].magic, kKinds[k].length) != 0) continue;
    if (dot != NULL && (strcasecmp(dot, kKinds[k].extension) == 0 ||
                        (k == 0 && (dot[1] | 32) == 'r' && dot[2] >= '0' && dot[2] <= '9' &&
                         dot[3] >= '0' && dot[3] <= '9'))) {
      return;
    }
    if (reread) {
      struct Header now = {.got = -1};
      const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
      if (fd >= 0) {
        now.got = (int)pread(fd, now.bytes, sizeof now.bytes, 0);
        close(fd);
      }
      repair(name, &now, 0);
      return;
    }
    char renamed[300], aside[64];
    const size_t stem = dot != NULL ? (size_t)(dot - name) : strlen(name);
    snprintf(renamed, sizeof renamed, "%.*s%s", (int)stem, name, kKinds[k].extension);
    switch (steps) {
      case kRename:
        renameat2(folder, name, folder, renamed, RENAME_NOREPLACE);
        break;
      case kLink:
        if (linkat(folder, name, folder, renamed, 0) == 0) unlinkat(folder, name, 0);
        break;
      case kAside:
        snprintf(aside, sizeof aside, ".parallel-reader-%ld-%p", (long)getpid(), (void*)header);
        if (linkat(folder, name, folder, renamed, 0) == 0 &&
            renameat(folder, name, folder, aside) == 0) {
          unlinkat(folder, aside, 0);
        }
        break;
    }
    return;
  }
}

static int usage(void) {
  fprintf(stderr,
          "usage: parallel_reader [-r|-R] [-s rename|link|aside] [-t THREADS] FOLDER [THREADS]\n"
          "       parallel_reader [-r|-R] [-s rename|link|aside] [-t THREADS] -- NAME...\n");
  return 2;
}

int main(int argc, char** argv) {
  int renaming = 0, threads = 16, option;
  while ((option = getopt(argc, argv, "rRs:t:")) != -1) {
    switch (option) {
      case 'R':
        rereading = 1;
        /* fall through */
      case 'r':
        renaming = 1;
        break;
      case 's':
        if (strcmp(optarg, "rename") == 0) {
          steps = kRename;
        } else if (strcmp(optarg, "link") == 0) {
          steps = kLink;
        } else if (strcmp(optarg, "aside") == 0) {
          steps = kAside;
        } else {
          return usage();
        }
        break;
      case 't':
        threads = atoi(optarg);
        break;
      default:
        return usage();
    }
  }
  /* getopt takes "--" away: names follow it, a folder does not. */
  const int byName = optind > 1 && strcmp(argv[optind - 1], "--") == 0;
  DIR* listing = NULL;
  if (byName) {
    folder = AT_FDCWD;
    names = argv + optind;
    count = (size_t)(argc - optind);
  } else {
    if (argc - optind < 1 || argc - optind > 2) return usage();
    if (argc - optind == 2) threads = atoi(argv[optind + 1]);
    listing = opendir(argv[optind]);
    if (listing == NULL) return 2;
    folder = dirfd(listing);
    size_t capacity = 1024;
    names = malloc(capacity * sizeof *names);
    for (struct dirent* entry; (entry = readdir(listing)) != NULL;) {
      if (entry->d_type != DT_REG || entry->d_name[0] == '.') continue;
      if (count == capacity) names = realloc(names, (capacity *= 2) * sizeof *names);
      names[count++] = strdup(entry->d_name);
    }
  }
  if (threads < 1 || threads > 256) return usage();
  headers = calloc(count > 0 ? count : 1, sizeof *headers);
  pthread_t pool[256];
  for (int t = 0; t < threads; ++t) pthread_create(&pool[t], NULL, reader, NULL);
  if (renaming) {
    for (size_t i = 0; i < count; ++i) {
      struct Header* header = &headers[i];
      if (atomic_load(&header->ready) == 0) {
        atomic_store(&waiting, (long)i);
        while (atomic_load(&header->ready) == 0) {
          syscall(SYS_futex, &header->ready, FUTEX_WAIT_PRIVATE, 0, NULL, NULL, 0);
        }
        atomic_store(&waiting, -1);
      }
      repair(names[i], header, rereading);
    }
  }
  for (int t = 0; t < threads; ++t) pthread_join(pool[t], NULL);
  if (listing != NULL) closedir(listing);
  return 0;
}
