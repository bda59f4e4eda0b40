#include "platform/posix/read_ahead.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/posix/wildcards.h"

namespace dovrin::platform {
namespace {

// As much as the examination reads; the cache takes the page around it.
constexpr std::size_t kHeaderBytes = 32;
// Enough for the system calls a worker makes; the stack is the system's, touched as used.
constexpr std::size_t kWorkerStack = 256 * 1024;
// Entries the probe goes through at most to find its files: past a run of folders, hidden
// files and names that do not match, the pass has little ahead of it to gain.
constexpr std::uint32_t kProbeEntries = 4 * CacheProbe::kFiles;

ReadAhead gPassReadAhead;

// A sleep on a word until it moves on from `seen`, and the wake of every sleeper: the
// system's own futex, which std::atomic's wait would reach through the C++ runtime.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

void sleepWhile(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen,
          nullptr, nullptr, 0);
}

void wakeSleepers(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
}

bool startThread(pthread_t* thread, void* (*run)(void*), void* argument) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kWorkerStack);
  // A worker takes no signal: a signal for the process then goes to the pass's thread, which
  // holds it while a rename is half made (renames.cpp), and the worker's mask is its creator's.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  const bool started = pthread_create(thread, &attributes, run, argument) == 0;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  pthread_attr_destroy(&attributes);
  return started;
}

// Whether the pass would examine the listed entry: a file or a link (the open then looks at
// what it leads to), not hidden, matching `pattern`. Folders, FIFOs, sockets and devices never.
bool examinable(const dirent& entry, const char* pattern) {
  const unsigned char type = entry.d_type;
  return (type == DT_REG || type == DT_LNK || type == DT_UNKNOWN) && entry.d_name[0] != '.' &&
         std::strlen(entry.d_name) < kMaxFileName && matchesWildcards(pattern, entry.d_name);
}

// The listing of the open folder `folder`, on an open of its own, past its first `position`
// entries; or null.
DIR* openListing(int folder, std::uint32_t position) {
  const int own = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return nullptr;
  DIR* listing = fdopendir(own);
  if (listing == nullptr) {
    close(own);
    return nullptr;
  }
  for (std::uint32_t i = 0; i < position && readdir(listing) != nullptr; ++i) {
  }
  return listing;
}

}  // namespace

ReadAhead& passReadAhead() {
  return gPassReadAhead;
}

// ---- The cache probe ------------------------------------------------------------------------

ssize_t CacheProbe::readCached(int file, void* buffer, std::size_t size) {
  iovec whole{buffer, size};
  return preadv2(file, &whole, 1, 0, RWF_NOWAIT);
}

void CacheProbe::look(int at, const char* path) {
  off_t size = 0;
  const int file = openRegularFile(at, path, &size);
  if (file < 0) return;
  if (size < static_cast<off_t>(kHeaderBytes)) {  // the pass reads nothing of it either
    close(file);
    return;
  }
  unsigned char header[kHeaderBytes];
  ssize_t got;
  do {
    got = read_(file, header, sizeof header);
  } while (got < 0 && errno == EINTR);
  const bool uncached = got < 0 && errno == EAGAIN;
  close(file);
  ++looked_;
  if (uncached) ++uncached_;
}

// ---- Following a pass -----------------------------------------------------------------------

void ReadAhead::followFolder(int folder, const char* pattern) {
  endPass();
  const std::size_t length = std::strlen(pattern);
  if (mode_ == ReadAheadMode::Never || length >= sizeof pattern_) return;
  std::memcpy(pattern_, pattern, length + 1);
  followedFolder_ = folder;
  following_ = Source::Folder;
}

void ReadAhead::followNames(int count, const char* const* names) {
  endPass();
  if (mode_ == ReadAheadMode::Never || count <= static_cast<int>(kStart)) return;
  names_ = names;
  nameCount_ = static_cast<std::uint32_t>(count);
  following_ = Source::Names;
}

// At the pass's kStart-th file: workers, if asked for or if the files just ahead of the pass
// are not in the cache. The probe looks at those, which the pass is about to reach: the ones
// behind it it has read itself.
void ReadAhead::decide(std::uint32_t position) {
  const Source source = following_;
  following_ = Source::None;
  if (started_) return;
  const bool always = mode_ == ReadAheadMode::Always;
  if (source == Source::Folder) {
    DIR* listing = openListing(followedFolder_, position);
    if (listing == nullptr) return;
    if (!always && !coldListing(listing)) {
      closedir(listing);
      return;
    }
    listing_ = listing;
    names_ = nullptr;
    nameCount_ = 0;
  } else if (!always && !coldNames(position)) {
    return;
  }
  listed_ = position;
  window_ = kWindow;
  start(kWorkers);
}

bool ReadAhead::coldListing(DIR* listing) const {
  CacheProbe probe(probeRead_);
  const long mark = telldir(listing);
  for (std::uint32_t seen = 0; seen < kProbeEntries && !probe.full(); ++seen) {
    const dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    if (examinable(*entry, pattern_)) probe.look(dirfd(listing), entry->d_name);
  }
  seekdir(listing, mark);  // the workers begin where the probe did
  return probe.cold();
}

bool ReadAhead::coldNames(std::uint32_t position) const {
  CacheProbe probe(probeRead_);
  for (std::uint32_t i = position; i < nameCount_ && i - position < kProbeEntries && !probe.full();
       ++i) {
    probe.look(AT_FDCWD, names_[i]);
  }
  return probe.cold();
}

// ---- Workers --------------------------------------------------------------------------------

bool ReadAhead::startFolder(int folder, const char* pattern, std::uint32_t from,
                            std::uint32_t window, int workers) {
  const std::size_t length = std::strlen(pattern);
  if (started_ || length >= sizeof pattern_) return false;
  DIR* listing = openListing(folder, from);
  if (listing == nullptr) return false;
  std::memcpy(pattern_, pattern, length + 1);
  listing_ = listing;
  names_ = nullptr;
  nameCount_ = 0;
  listed_ = from;
  window_ = window;
  return start(workers);
}

bool ReadAhead::startNames(int count, const char* const* names, std::uint32_t from,
                           std::uint32_t window, int workers) {
  if (started_ || count <= 0) return false;
  listing_ = nullptr;
  names_ = names;
  nameCount_ = static_cast<std::uint32_t>(count);
  listed_ = from;
  window_ = window;
  return start(workers);
}

// The first worker starts the others, so that the pass pays for one start only.
bool ReadAhead::start(int workers) {
  if (workers >= 1 && workers <= kWorkers) {
    workerCount_ = workers;
    otherCount_ = 0;
    exhausted_ = false;
    folderFd_ = listing_ != nullptr ? dirfd(listing_) : AT_FDCWD;
    passed_.store(listed_);
    wakeAt_.store(~0u);
    stopping_.store(false);
    running_.fetch_add(1);
    started_ = startThread(&first_, workFirst, this);
    if (started_) {
      ++starts_;
      return true;
    }
    running_.fetch_sub(1);
  }
  if (listing_ != nullptr) closedir(listing_);
  listing_ = nullptr;
  return false;
}

void ReadAhead::join() {
  if (!started_) return;
  pthread_join(first_, nullptr);
  if (listing_ != nullptr) closedir(listing_);
  listing_ = nullptr;
  started_ = false;
}

void ReadAhead::wake() {
  wakeAt_.store(~0u);
  epoch_.fetch_add(1);
  wakeSleepers(epoch_);
}

void* ReadAhead::workFirst(void* self) {
  auto& readAhead = *static_cast<ReadAhead*>(self);
  while (readAhead.otherCount_ < readAhead.workerCount_ - 1 && !readAhead.stopping_.load()) {
    readAhead.running_.fetch_add(1);
    if (!startThread(&readAhead.others_[readAhead.otherCount_], work, self)) {
      readAhead.running_.fetch_sub(1);
      break;
    }
    ++readAhead.otherCount_;
  }
  work(self);
  for (int i = 0; i < readAhead.otherCount_; ++i) pthread_join(readAhead.others_[i], nullptr);
  return nullptr;
}

void* ReadAhead::work(void* self) {
  auto& readAhead = *static_cast<ReadAhead*>(self);
  Item batch[kBatch];
  for (int count; (count = readAhead.take(batch)) > 0;) {
    for (int i = 0; i < count && !readAhead.stopping_.load(std::memory_order_relaxed); ++i) {
      // What the pass has come past, it has read itself.
      if (batch[i].index < readAhead.passed_.load(std::memory_order_relaxed)) continue;
      readAhead.examine(batch[i]);
    }
  }
  readAhead.running_.fetch_sub(1);
  return nullptr;
}

// The next entries for one worker, once the window has room for them; 0 at the end, or when
// asked to stop. One worker at a time takes: the others wait their turn, never the pass.
int ReadAhead::take(Item* batch) {
  pthread_mutex_lock(&taking_);
  const int count = takeHeld(batch);
  pthread_mutex_unlock(&taking_);
  return count;
}

int ReadAhead::takeHeld(Item* batch) {
  for (;;) {
    // The epoch first: whatever ends the sleep below moves it on after doing so, so the
    // checks that follow see a stop or a move of the pass made before this load, and the
    // sleep ends at once for one made after it.
    const std::uint32_t epoch = epoch_.load();
    if (stopping_.load() || exhausted_) return 0;
    at(SchedulePoint::StopChecked, epoch);
    const std::uint32_t passed = passed_.load();
    if (listed_ < passed || listed_ - passed < window_) break;
    // Full: sleep until the pass has taken half of it.
    const std::uint32_t wakeAt = listed_ - window_ / 2;
    wakeAt_.store(wakeAt);
    if (passed_.load() >= wakeAt) continue;
    at(SchedulePoint::Sleeping, epoch);
    sleepWhile(epoch_, epoch);
  }
  if (listing_ != nullptr) return takeListed(batch);
  int count = 0;
  const std::uint32_t passed = passed_.load(std::memory_order_relaxed);
  if (listed_ < passed) listed_ = passed;  // behind the pass: what it passed needs nothing
  for (; count < kBatch && listed_ < nameCount_; ++count, ++listed_) {
    batch[count].index = listed_;
    batch[count].path = names_[listed_];
  }
  if (listed_ == nameCount_) exhausted_ = true;
  return count;
}

int ReadAhead::takeListed(Item* batch) {
  int count = 0;
  while (count < kBatch) {
    const dirent* entry = readdir(listing_);
    if (entry == nullptr) {
      exhausted_ = true;
      break;
    }
    const std::uint32_t index = listed_++;
    Item& item = batch[count];
    if (!examinable(*entry, pattern_) || index < passed_.load(std::memory_order_relaxed)) {
      continue;
    }
    item.index = index;
    std::memcpy(item.name, entry->d_name, std::strlen(entry->d_name) + 1);
    item.path = item.name;
    ++count;
  }
  return count;
}

void ReadAhead::examine(const Item& item) const {
  off_t size = 0;
  const int file = openRegularFile(folderFd_, item.path, &size);
  if (file < 0) return;
  unsigned char header[kHeaderBytes];
  if (size >= static_cast<off_t>(kHeaderBytes)) {  // the pass reads nothing of a shorter one
    while (pread(file, header, sizeof header, 0) < 0 && errno == EINTR) {
    }
  }
  close(file);
}

}  // namespace dovrin::platform
