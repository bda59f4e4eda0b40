#include "platform/posix/read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/posix/wildcards.h"

namespace dovrin::platform {
namespace {

constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// As much as the examination reads; the cache takes the page around it.
constexpr std::size_t kHeaderBytes = 32;
// Enough for the system calls a worker makes; the stack is the system's, touched as used.
constexpr std::size_t kWorkerStack = 256 * 1024;

struct LinuxDirent {  // what getdents64 writes, entry after entry
  ino64_t inode;
  off64_t offset;
  unsigned short length;
  unsigned char type;
  char name[];
};

ReadAhead gPassReadAhead;

bool startThread(pthread_t* thread, void* (*run)(void*), void* argument) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kWorkerStack);
  const bool started = pthread_create(thread, &attributes, run, argument) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

}  // namespace

ReadAheadMode readAheadMode() {
  static const ReadAheadMode mode = [] {
    const char* setting = std::getenv("DOVRIN_READ_AHEAD");
    if (setting == nullptr) return ReadAheadMode::WhenCold;
    if (std::strcmp(setting, "0") == 0) return ReadAheadMode::Never;
    return std::strcmp(setting, "1") == 0 ? ReadAheadMode::Always : ReadAheadMode::WhenCold;
  }();
  return mode;
}

void probeCache(std::uint32_t reads) {
  gCacheProbe = {readAheadMode() == ReadAheadMode::WhenCold ? reads : 0, 0};
}

bool cacheWasCold() {
  const bool cold =
      readAheadMode() == ReadAheadMode::Always ||
      (readAheadMode() == ReadAheadMode::WhenCold && gCacheProbe.uncached >= ReadAhead::kColdReads);
  gCacheProbe = {};
  return cold;
}

ReadAhead& passReadAhead() {
  return gPassReadAhead;
}

void ReadAhead::reset() {
  namesPassed_ = 0;
  armedNames_ = nullptr;
  armedCount_ = 0;
  otherCount_ = 0;
  folder_ = -1;
  names_ = nullptr;
  nameCount_ = 0;
  listed_ = 0;
  exhausted_ = false;
  bufferLength_ = bufferAt_ = 0;
  passed_.store(0);
  wakeAt_.store(~0u);
  stopping_.store(false);
}

bool ReadAhead::startFolder(int folder, const char* pattern, std::uint32_t window) {
  if (started_) return false;
  const std::size_t length = std::strlen(pattern);
  if (length >= sizeof pattern_) return false;
  // An open of its own: the loop's listing keeps its place, and the folder stays the one the
  // loop lists whatever its path comes to name meanwhile.
  const int own = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return false;
  reset();
  folder_ = own;
  workerCount_ = kWorkers;
  std::memcpy(pattern_, pattern, length + 1);
  window_ = window;
  started_ = startThread(&first_, workFirst, this);
  if (!started_) close(own), folder_ = -1;
  return started_;
}

bool ReadAhead::startNames(int count, const char* const* names, std::uint32_t window, int workers) {
  if (started_ || count <= 0 || workers < 1 || workers > kWorkers) return false;
  reset();
  workerCount_ = workers;
  names_ = names;
  nameCount_ = static_cast<std::uint32_t>(count);
  window_ = window;
  started_ = startThread(&first_, workFirst, this);
  return started_;
}

void ReadAhead::armNames(int count, const char* const* names) {
  if (started_ || count <= static_cast<int>(kNamesStart)) return;
  armedNames_ = names;
  armedCount_ = count;
  probeCache(kNamesStart);
}

// At the loop's kNamesStart-th name: the workers start there, if the reads so far were cold.
void ReadAhead::startArmed() {
  if (++namesPassed_ < kNamesStart) return;
  const char* const* names = armedNames_;
  const int count = armedCount_;
  armedNames_ = nullptr;
  if (cacheWasCold() && startNames(count, names, kWindow)) {
    namesPassed_ = kNamesStart - 1;  // passName() counts this one
  }
}

void ReadAhead::wake() {
  wakeAt_.store(~0u, std::memory_order_relaxed);
  epoch_.fetch_add(1);
  epoch_.notify_all();
}

void ReadAhead::stop() {
  armedNames_ = nullptr;
  if (!started_) return;
  requestStop();
  join();
}

void ReadAhead::join() {
  if (!started_) return;
  pthread_join(first_, nullptr);
  if (folder_ >= 0) close(folder_);
  started_ = false;
  reset();
}

// The first worker starts the others, so that the loop pays for one start only, and joins them.
void* ReadAhead::workFirst(void* self) {
  auto& readAhead = *static_cast<ReadAhead*>(self);
  while (readAhead.otherCount_ < readAhead.workerCount_ - 1 && !readAhead.stopping_.load() &&
         startThread(&readAhead.others_[readAhead.otherCount_], work, self)) {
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
      // What the loop has come past, it has read itself.
      if (batch[i].index < readAhead.passed_.load(std::memory_order_relaxed)) continue;
      readAhead.examine(batch[i]);
    }
  }
  return nullptr;
}

// The next entries for one worker, once the window has room for them; 0 at the end, or when
// asked to stop. One worker at a time lists: the others wait their turn, not the loop.
int ReadAhead::take(Item* batch) {
  std::lock_guard<std::mutex> hold(listing_);
  for (;;) {
    // The epoch first: a stop or a move of the loop after this load changes it, so the wait
    // below returns at once; one before it is seen by the checks that follow.
    const std::uint32_t epoch = epoch_.load();
    if (stopping_.load() || exhausted_) return 0;
    at(SchedulePoint::StopChecked, epoch);
    const std::uint32_t passed = passed_.load(std::memory_order_relaxed);
    if (listed_ < passed || listed_ - passed < window_) break;
    // Full: sleep until the loop has taken half of it.
    wakeAt_.store(listed_ - window_ / 2, std::memory_order_relaxed);
    if (passed_.load() >= listed_ - window_ / 2) continue;
    at(SchedulePoint::Sleeping, epoch);
    epoch_.wait(epoch);
  }
  if (names_ == nullptr) return takeListed(batch);
  int count = 0;
  const std::uint32_t passed = passed_.load(std::memory_order_relaxed);
  if (listed_ < passed) listed_ = passed;  // behind the loop: what it passed needs nothing
  for (; count < kBatch && listed_ < nameCount_; ++count, ++listed_) {
    batch[count].index = listed_;
    batch[count].type = DT_UNKNOWN;
    batch[count].path = names_[listed_];
  }
  if (listed_ == nameCount_) exhausted_ = true;
  return count;
}

int ReadAhead::takeListed(Item* batch) {
  int count = 0;
  while (count < kBatch) {
    if (bufferAt_ == bufferLength_) {
      const ssize_t got = getdents64(folder_, buffer_, sizeof buffer_);
      if (got <= 0) {
        exhausted_ = true;
        break;
      }
      bufferLength_ = static_cast<int>(got);
      bufferAt_ = 0;
    }
    const auto* entry = reinterpret_cast<const LinuxDirent*>(buffer_ + bufferAt_);
    bufferAt_ += entry->length;
    const std::uint32_t index = listed_++;
    // What the loop would open: files and links (the loop, and here examine(), then look at
    // what a link leads to), not hidden, matching. Folders, FIFOs, sockets and devices never.
    const unsigned char type = entry->type;
    if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) continue;
    if (entry->name[0] == '.' || !matchesWildcards(pattern_, entry->name)) continue;
    if (index < passed_.load(std::memory_order_relaxed)) continue;
    const std::size_t length = std::strlen(entry->name);
    if (length >= kMaxFileName) continue;
    Item& item = batch[count++];
    item.index = index;
    item.type = type;
    std::memcpy(item.name, entry->name, length + 1);
    item.path = item.name;
  }
  return count;
}

// Only a regular file is opened, by the rules OpenFile follows: one the listing typed as such
// without following a link, a link only after a look at what it leads to, anything else only
// after a look at what it is.
void ReadAhead::examine(const Item& item) const {
  const int at = folder_ >= 0 ? folder_ : AT_FDCWD;
  int flags = kOpenFlags | O_NOFOLLOW;
  if (item.type != DT_REG) {
    struct stat status;
    if (item.type == DT_LNK) {
      if (fstatat(at, item.path, &status, 0) != 0) return;
      flags = kOpenFlags;
    } else {
      if (fstatat(at, item.path, &status, AT_SYMLINK_NOFOLLOW) != 0) return;
      if (S_ISLNK(status.st_mode)) {
        if (fstatat(at, item.path, &status, 0) != 0) return;
        flags = kOpenFlags;
      }
    }
    if (!S_ISREG(status.st_mode)) return;
  }
  const int file = openat(at, item.path, flags);
  if (file < 0) return;
  unsigned char header[kHeaderBytes];
  while (pread(file, header, sizeof header, 0) < 0 && errno == EINTR) {
  }
  close(file);
}

NamesReadAhead::NamesReadAhead(int count, const char* const* names) {
  if (count < static_cast<int>(ReadAhead::kNamesStart)) return;
  switch (readAheadMode()) {
    case ReadAheadMode::Always:
      gPassReadAhead.startNames(count, names, ReadAhead::kWindow);
      break;
    case ReadAheadMode::WhenCold:
      gPassReadAhead.armNames(count, names);
      break;
    case ReadAheadMode::Never:
      break;
  }
}

NamesReadAhead::~NamesReadAhead() {
  gPassReadAhead.stop();
}

}  // namespace dovrin::platform
