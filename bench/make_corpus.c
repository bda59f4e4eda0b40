/* make_corpus FOLDER COUNT RENAME-PERCENT: writes COUNT small files of mixed kinds into FOLDER,
 * the same files for the same arguments (a fixed seed). RENAME-PERCENT of them carry a
 * signature under a wrong extension; the rest are already right, or are left alone by the
 * rules (numbered volumes, downloads in progress, files under 32 bytes, plain data). */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned long long state = 0x9E3779B97F4A7C15ull;

static unsigned next(void) { /* xorshift64* */
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return (unsigned)((state * 2685821657736338717ull) >> 32);
}

struct Kind {
  const char* magic;
  unsigned offset;
  const char* extension;
};

static const struct Kind kKinds[] = {
    {"Rar!", 0, "rar"}, {"PK\x03\x04", 0, "zip"}, {"-lh", 2, "lzh"}, {"\xFF\xFB\x90\x44", 0, "mp3"}};

static void put(const char* folder, const char* name, const unsigned char* bytes, size_t size) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", folder, name);
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0 || write(fd, bytes, size) != (ssize_t)size) {
    perror(path);
    exit(1);
  }
  close(fd);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: make_corpus FOLDER COUNT RENAME-PERCENT\n");
    return 2;
  }
  const char* folder = argv[1];
  const long count = atol(argv[2]);
  const unsigned renames = (unsigned)atoi(argv[3]);
  mkdir(folder, 0755);
  for (long i = 0; i < count; ++i) {
    unsigned char bytes[256];
    for (size_t b = 0; b < sizeof bytes; ++b) bytes[b] = (unsigned char)next();
    const struct Kind* kind = &kKinds[next() % 4];
    const unsigned roll = next() % 100;
    size_t size = 64 + next() % 192;
    char name[64];
    if (roll < renames) { /* a signature under a wrong name; some as "stemrar.txt" */
      memcpy(bytes + kind->offset, kind->magic, strlen(kind->magic));
      if (next() % 4 == 0) {
        snprintf(name, sizeof name, "f%07ld%s.txt", i, kind->extension);
      } else {
        snprintf(name, sizeof name, "f%07ld.%s", i, next() % 2 ? "bin" : "dat");
      }
    } else if (roll < renames + (100 - renames) * 35 / 100) { /* already right */
      memcpy(bytes + kind->offset, kind->magic, strlen(kind->magic));
      snprintf(name, sizeof name, "f%07ld.%s", i, kind->extension);
    } else if (roll < renames + (100 - renames) * 45 / 100) { /* numbered volume */
      memcpy(bytes, "Rar!", 4);
      snprintf(name, sizeof name, "f%07ld.r%02u", i, next() % 100);
    } else if (roll < renames + (100 - renames) * 52 / 100) { /* download in progress */
      memcpy(bytes + kind->offset, kind->magic, strlen(kind->magic));
      snprintf(name, sizeof name, "f%07ld.%s.GetRight", i, kind->extension);
    } else if (roll < renames + (100 - renames) * 62 / 100) { /* too short to judge */
      memcpy(bytes + kind->offset, kind->magic, strlen(kind->magic));
      size = next() % 32;
      snprintf(name, sizeof name, "f%07ld.txt", i);
    } else { /* plain data, no signature */
      bytes[0] = 'D';
      snprintf(name, sizeof name, "f%07ld.%s", i, next() % 2 ? "txt" : "dat");
    }
    put(folder, name, bytes, size);
  }
  return 0;
}
