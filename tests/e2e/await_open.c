/* await_open FOLDER: watches FOLDER, writes "watching" on standard output once the watch is
 * set, and exits with 0 once FOLDER itself is opened (as a program does to list it), with 1 if
 * it cannot watch. A dialog test starts it before the program, and waits for it where the
 * program must have begun listing FOLDER: what a file chooser does only once it has taken
 * FOLDER as the one it shows. The caller bounds the wait (timeout). */
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/inotify.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: await_open FOLDER\n");
    return 1;
  }
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, argv[1], IN_OPEN | IN_ONLYDIR) < 0) {
    perror(argv[1]);
    return 1;
  }
  if (printf("watching\n") < 0 || fflush(stdout) != 0) return 1;
  char events[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
  for (;;) {
    const ssize_t got = read(watch, events, sizeof events);
    if (got <= 0) return 1;
    for (char* at = events; at < events + got;) {
      const struct inotify_event* event = (const struct inotify_event*)at;
      if (event->len == 0 && (event->mask & IN_OPEN) != 0) return 0; /* the folder, not an entry */
      at += sizeof(struct inotify_event) + event->len;
    }
  }
}
