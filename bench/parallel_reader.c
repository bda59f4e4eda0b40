/* parallel_reader FOLDER [THREADS]: the cold floor. One listing of FOLDER's plain files, then
 * THREADS threads (default 16), each opening, reading 32 bytes of and closing its share of
 * them: the device serves many requests at once, which a one-at-a-time loop never asks of it.
 * It decides and renames nothing, so it is what reading the headers alone costs at best. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char** names;
static size_t count;
static atomic_size_t next;
static int folder;

static void* reader(void* unused) {
  (void)unused;
  /* Small batches off one counter: a thread held up by a slow request does not hold up the
   * share of the others. */
  for (size_t start; (start = atomic_fetch_add(&next, 16)) < count;) {
    const size_t end = start + 16 < count ? start + 16 : count;
    for (size_t i = start; i < end; ++i) {
      const int fd = openat(folder, names[i], O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0) continue;
      unsigned char header[32];
      if (pread(fd, header, sizeof header, 0) < 0) perror(names[i]);
      close(fd);
    }
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return 2;
  const int threads = argc == 3 ? atoi(argv[2]) : 16;
  if (threads < 1 || threads > 256) return 2;
  DIR* listing = opendir(argv[1]);
  if (listing == NULL) return 2;
  folder = dirfd(listing);
  size_t capacity = 1024;
  names = malloc(capacity * sizeof *names);
  for (struct dirent* entry; (entry = readdir(listing)) != NULL;) {
    if (entry->d_type != DT_REG || entry->d_name[0] == '.') continue;
    if (count == capacity) names = realloc(names, (capacity *= 2) * sizeof *names);
    names[count++] = strdup(entry->d_name);
  }
  pthread_t pool[256];
  for (int t = 0; t < threads; ++t) pthread_create(&pool[t], NULL, reader, NULL);
  for (int t = 0; t < threads; ++t) pthread_join(pool[t], NULL);
  closedir(listing);
  return 0;
}
