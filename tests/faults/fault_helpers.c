/* Helpers of the fault matrix that the shell cannot be:
 *   fault_helpers socket PATH              leaves a bound Unix socket at PATH
 *   fault_helpers opens FOLDER... -- CMD   runs CMD, then prints the name of each entry of the
 *                                          FOLDERs that was opened while it ran, one a line;
 *                                          exits with CMD's exit code
 *   fault_helpers churn FOLDER COUNT LOG   renames, deletes and creates files in FOLDER, whose
 *                                          files f%06d.txt hold "id:N" after 4 bytes, until
 *                                          killed or COUNT changes are made; LOG gets "D id"
 *                                          and "C id" for each deletion and creation */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

static volatile sig_atomic_t stop;
static void onTerm(int signal) {
  (void)signal, stop = 1;
}

static int makeSocket(const char* path) {
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  if (strlen(path) >= sizeof address.sun_path) return 1;
  strcpy(address.sun_path, path);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  return bind(fd, (struct sockaddr*)&address, sizeof address) == 0 ? 0 : 1;
}

static int churn(const char* folder, long count, const char* logPath) {
  if (chdir(folder) != 0) return 1;
  FILE* log = fopen(logPath, "w");
  if (log == NULL) return 1;
  signal(SIGTERM, onTerm);
  unsigned long long state = 12345;
  /* Bounded, so that a scan slower than the changes still ends: a folder that grows
   * without end could be listed without end. */
  for (long created = 0; !stop && created < count; ++created) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const long index = (long)((state >> 33) % (unsigned long long)count);
    char name[64], other[64];
    snprintf(name, sizeof name, "f%06ld.txt", index);
    switch ((state >> 20) % 4) {
      case 0: /* gone */
        if (unlink(name) == 0) fprintf(log, "D %ld\n", index);
        break;
      case 1: /* replaced by a folder */
        if (unlink(name) == 0) {
          fprintf(log, "D %ld\n", index);
          mkdir(name, 0755);
        }
        break;
      case 2: /* renamed, content and all */
        snprintf(other, sizeof other, "g%06ld.dat", index);
        renameat2(AT_FDCWD, name, AT_FDCWD, other, RENAME_NOREPLACE);
        break;
      default: { /* a new file */
        const long id = 1000000 + created;
        snprintf(other, sizeof other, "n%07ld.txt", created);
        const int fd = open(other, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
          char content[64];
          const int length = snprintf(content, sizeof content, "Rar!id:%ld\n%32s", id, "");
          if (write(fd, content, (size_t)length) == length) fprintf(log, "C %ld\n", id);
          close(fd);
        }
      }
    }
  }
  fclose(log);
  return 0;
}

static int opens(int argc, char** argv) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  int i = 2;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    if (inotify_add_watch(watch, argv[i], IN_OPEN) < 0) return 2;
  }
  if (i + 1 >= argc) return 2;
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[i + 1], argv + i + 1);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  char events[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
  for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + got;) {
      const struct inotify_event* event = (const struct inotify_event*)at;
      if (event->len > 0) printf("%s\n", event->name);
      at += sizeof(struct inotify_event) + event->len;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "opens") == 0) return opens(argc, argv);
  if (argc == 3 && strcmp(argv[1], "socket") == 0) return makeSocket(argv[2]);
  if (argc == 5 && strcmp(argv[1], "churn") == 0) return churn(argv[2], atol(argv[3]), argv[4]);
  fprintf(stderr,
          "usage: fault_helpers socket PATH | churn FOLDER COUNT LOG | opens FOLDER... -- CMD\n");
  return 2;
}
