/* parallel_reader [-r|-R] FOLDER [THREADS]: the floor of a pass that reads in parallel. One
 * listing of FOLDER's plain files, then THREADS threads (default 16), each opening, reading 32
 * bytes of and closing the next files of the listing: a device or a server serves many requests
 * at once, which a one-at-a-time loop never asks of it. Without -r it decides and renames
 * nothing, so it is what reading the headers alone costs at best. With -r the main thread also
 * walks the listing in order, waits for each header and renames as bench/baseline.c does
 * (never replacing a name): the least a pass that reads ahead and renames in order can cost.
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

/* As baseline.c: the rename the header asks for, if any; with `reread`, from a read made now. */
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
    char renamed[300];
    const size_t stem = dot != NULL ? (size_t)(dot - name) : strlen(name);
    snprintf(renamed, sizeof renamed, "%.*s%s", (int)stem, name, kKinds[k].extension);
    renameat2(folder, name, folder, renamed, RENAME_NOREPLACE);
    return;
  }
}

int main(int argc, char** argv) {
  int renaming = 0, rereading = 0;
  int first = 1;
  if (argc > 1 && (strcmp(argv[1], "-r") == 0 || strcmp(argv[1], "-R") == 0)) {
    renaming = 1;
    rereading = argv[1][1] == 'R';
    first = 2;
  }
  if (argc - first < 1 || argc - first > 2) return 2;
  const int threads = argc - first == 2 ? atoi(argv[first + 1]) : 16;
  if (threads < 1 || threads > 256) return 2;
  DIR* listing = opendir(argv[first]);
  if (listing == NULL) return 2;
  folder = dirfd(listing);
  size_t capacity = 1024;
  names = malloc(capacity * sizeof *names);
  for (struct dirent* entry; (entry = readdir(listing)) != NULL;) {
    if (entry->d_type != DT_REG || entry->d_name[0] == '.') continue;
    if (count == capacity) names = realloc(names, (capacity *= 2) * sizeof *names);
    names[count++] = strdup(entry->d_name);
  }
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
  closedir(listing);
  return 0;
}
