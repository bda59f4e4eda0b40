/* Preloaded into every program of a test run, this makes the kernel answer as one before Linux
 * 7.2 does: openat2 refuses OPENAT2_REGULAR (EINVAL), so the open takes its other ways. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/openat2.h>
#include <stdarg.h>
#include <stdint.h>
#include <sys/syscall.h>

static const uint64_t kOnlyRegular = (uint64_t)1 << 32; /* OPENAT2_REGULAR */

long syscall(long number, ...) {
  va_list arguments;
  va_start(arguments, number);
  long a[6];
  for (int i = 0; i < 6; ++i) a[i] = va_arg(arguments, long);
  va_end(arguments);
  if (number == SYS_openat2) {
    const struct open_how* how = (const struct open_how*)a[2];
    if (how != 0 && (how->flags & kOnlyRegular) != 0) {
      errno = EINVAL;
      return -1;
    }
  }
  static long (*system)(long, ...);
  if (system == 0) system = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
  return system(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
