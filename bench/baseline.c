/* baseline FOLDER: only the work a folder pass cannot avoid. One listing; for each plain file
 * an open, a 32-byte read and a close; a rename, never replacing, where the extension is
 * wrong. The floor Dovrin's folder pass is measured against. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

static const struct {
  const char* magic;
  unsigned offset, length;
  const char* extension;
} kKinds[] = {{"Rar!", 0, 4, ".rar"}, {"PK\x03\x04", 0, 4, ".zip"}, {"-lh", 2, 3, ".lzh"},
              {"\xFF\xFB\x90\x44", 0, 4, ".mp3"}};

int main(int argc, char** argv) {
  if (argc != 2 || chdir(argv[1]) != 0) return 2;
  DIR* folder = opendir(".");
  if (folder == NULL) return 2;
  for (struct dirent* entry; (entry = readdir(folder)) != NULL;) {
    if (entry->d_type != DT_REG || entry->d_name[0] == '.') continue;
    const int fd = open(entry->d_name, O_RDONLY);
    if (fd < 0) continue;
    unsigned char header[32];
    const ssize_t got = read(fd, header, sizeof header);
    close(fd);
    if (got != (ssize_t)sizeof header) continue;
    const char* dot = strrchr(entry->d_name, '.');
    if (dot != NULL && strcasecmp(dot, ".GetRight") == 0) continue;
    for (unsigned k = 0; k < 4; ++k) {
      if (memcmp(header + kKinds[k].offset, kKinds[k].magic, kKinds[k].length) != 0) continue;
      if (dot != NULL && (strcasecmp(dot, kKinds[k].extension) == 0 ||
                          (k == 0 && (dot[1] | 32) == 'r' && dot[2] >= '0' && dot[2] <= '9' &&
                           dot[3] >= '0' && dot[3] <= '9'))) {
        break;
      }
      char name[300];
      const size_t stem = dot != NULL ? (size_t)(dot - entry->d_name) : strlen(entry->d_name);
      snprintf(name, sizeof name, "%.*s%s", (int)stem, entry->d_name, kKinds[k].extension);
      renameat2(AT_FDCWD, entry->d_name, AT_FDCWD, name, RENAME_NOREPLACE);
      break;
    }
  }
  closedir(folder);
  return 0;
}
