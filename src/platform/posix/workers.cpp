// What a pass needs to have workers read ahead of it, from POSIX: the facts it decides by, and
// threads, a lock and a condition.
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/files.h"
#include "platform/posix/places.h"

namespace dovrin::platform {
namespace {

// File systems whose every open and read is a request to a server or to a process: network
// shares, and FUSE (sshfs, cloud drives, rclone and the like). The values are statfs's f_type,
// from <linux/magic.h> where it has them.
constexpr std::uint32_t kRemoteFileSystems[] = {
    NFS_SUPER_MAGIC,  SMB_SUPER_MAGIC,  CIFS_SUPER_MAGIC, SMB2_SUPER_MAGIC,
    FUSE_SUPER_MAGIC, V9FS_MAGIC,       CEPH_SUPER_MAGIC, AFS_FS_MAGIC,
    AFS_SUPER_MAGIC,  CODA_SUPER_MAGIC, NCP_SUPER_MAGIC,  OCFS2_SUPER_MAGIC,
    0x01161970,  // GFS2
    0x0BD00BD0,  // Lustre
    0x47504653,  // GPFS
    0x20030528,  // OrangeFS
};

// Enough for the calls a worker makes and the path it forms; the system's, touched as used.
constexpr std::size_t kWorkerStack = 256 * 1024;

// Held for a few instructions at a time: a thread that finds it held spins a moment before it
// sleeps, as a sleep and a wake cost more than the wait.
pthread_mutex_t gLock = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
pthread_cond_t gCondition = PTHREAD_COND_INITIALIZER;

}  // namespace

struct ThreadState {
  pthread_t thread;
  bool inUse;
  void (*run)(void* context);
  void* context;
};

namespace {

ThreadState gThreads[kPassWorkers];

void* runThread(void* state) {
  auto* thread = static_cast<ThreadState*>(state);
  thread->run(thread->context);
  return nullptr;
}

}  // namespace

bool isServedRemotely(const char* path) {
  const Place place(path);
  if (!place.reached()) return false;
  // Past PATH_MAX, the folder opened on the way tells where the entry lies.
  struct statfs status;
  const int got =
      place.at() != AT_FDCWD ? fstatfs(place.at(), &status) : statfs(place.name(), &status);
  if (got != 0) return false;
  for (const std::uint32_t remote : kRemoteFileSystems) {
    if (static_cast<std::uint32_t>(status.f_type) == remote) return true;
  }
  return false;
}

int GetActiveProcessorCount() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return CPU_COUNT(&cores);
}

int freeHandles() {
  return freeDescriptors();
}

// A read that takes only what the cache holds (RWF_NOWAIT): EAGAIN where it would wait.
int isHeaderCached(const char* path, std::uint32_t size) {
  const Place place(path);
  if (!place.reached()) return -1;
  FileFacts facts;
  const int file = openRegularFile(place.at(), place.name(), &facts);
  if (file < 0) return -1;
  int cached = -1;
  unsigned char header[64];
  if (facts.size >= static_cast<off_t>(size) && size <= sizeof header) {
    iovec whole{header, size};
    ssize_t got;
    do {
      got = preadv2(file, &whole, 1, 0, RWF_NOWAIT);
    } while (got < 0 && errno == EINTR);
    cached = got >= 0 ? 1 : errno == EAGAIN ? 0 : -1;
  }
  close(file);
  return cached;
}

HThread CreateThread(void (*run)(void* context), void* context) {
  // The workers open paths relative to the current directory as the layer keeps it, which
  // then only reads it.
  if (!knowCurrentDirectory()) return nullptr;
  ThreadState* state = nullptr;
  for (ThreadState& free : gThreads) {
    if (!free.inUse) {
      state = &free;
      break;
    }
  }
  if (state == nullptr) return nullptr;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return nullptr;
  pthread_attr_setstacksize(&attributes, kWorkerStack);
  state->run = run;
  state->context = context;
  // The new thread's mask is its creator's: all blocked while it starts.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  const bool started = pthread_create(&state->thread, &attributes, runThread, state) == 0;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  pthread_attr_destroy(&attributes);
  if (!started) return nullptr;
  state->inUse = true;
  return state;
}

void WaitForSingleObject(HThread thread) {
  pthread_join(thread->thread, nullptr);
  thread->inUse = false;
}

void EnterCriticalSection() {
  pthread_mutex_lock(&gLock);
}

void LeaveCriticalSection() {
  pthread_mutex_unlock(&gLock);
}

void SleepConditionVariableCS() {
  pthread_cond_wait(&gCondition, &gLock);
}

void WakeAllConditionVariable() {
  pthread_cond_broadcast(&gCondition);
}

}  // namespace dovrin::platform
