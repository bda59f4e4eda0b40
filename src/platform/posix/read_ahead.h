// Reading ahead of a pass: while the one loop examines entries in order, a few workers open,
// read the first bytes of and close the files it is about to reach, so that its own open and
// read find them in the cache. A disk (still more a network mount) serves many requests at
// once, and a loop that asks for one at a time waits on each. The workers only read: every
// decision and every rename is still the loop's, from its own read, so a run ends the same
// whatever the timing. They never wait for the loop to do anything but move on, and the loop
// never waits for them: what they have not reached yet, it reads itself.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/platform.h"

namespace dovrin::platform {

class ReadAhead {
 public:
  static constexpr int kWorkers = 16;
  // Entries ahead of the loop, at most: the cache needs no more to stay ahead of it.
  static constexpr std::uint32_t kWindow = 2048;
  // Below these counts a pass ends before the workers would gain it anything: a folder pass
  // starts them at its kFolderStart-th file, a command-line pass at its kNamesStart-th name.
  static constexpr std::uint32_t kFolderStart = 128;
  static constexpr std::uint32_t kNamesStart = 128;
  // Of the reads before that, as many as this must have waited for the disk: where the files
  // are in the cache already, the workers would only compete with the loop for them.
  static constexpr std::uint32_t kColdReads = 16;

  // Over the listing of the open folder `folder`, in the order the loop's own listing of it
  // gives, the entries that match `pattern`. The workers list it themselves on a new open of
  // `folder`; `pattern` must fit in kMaxFileName.
  bool startFolder(int folder, const char* pattern, std::uint32_t window);
  // Over `names`, paths as the loop is given them, with `workers` workers.
  bool startNames(int count, const char* const* names, std::uint32_t window,
                  int workers = kWorkers);
  // The same once the loop has opened the first kNamesStart of them, if the cache was cold.
  void armNames(int count, const char* const* names);

  // The loop has come past its first `position` entries (of the listing, or names).
  void pass(std::uint32_t position) {
    passed_.store(position, std::memory_order_relaxed);
    if (position >= wakeAt_.load(std::memory_order_relaxed)) wake();
  }

  // The loop is opening the next of the names given.
  void passName() {
    if (armedNames_ != nullptr) startArmed();
    if (started_) pass(++namesPassed_);
  }

  // Asks the workers to stop where they are and waits for them.
  void stop();
  // Waits for the workers to reach the end of what they were given.
  void join();

  bool active() const { return started_; }

  // Where a worker that finds the window full stands: past its check for a stop, and about to
  // sleep until the epoch it read last moves on. A test sets a hook to act at these points.
  enum class SchedulePoint : unsigned char { StopChecked, Sleeping };
  using ScheduleHook = void (*)(void* context, ReadAhead& readAhead, SchedulePoint point,
                                std::uint32_t epoch);
  void setScheduleHook(ScheduleHook hook, void* context) {
    scheduleHook_ = hook;
    scheduleContext_ = context;
  }
  bool stopRequested() const { return stopping_.load(); }
  std::uint32_t epoch() const { return epoch_.load(); }
  // Asks the workers to stop without waiting for them; wakes a sleeping one.
  void requestStop() {
    stopping_.store(true);
    wake();
  }
  void wake();
  bool followsNames() const { return (started_ && names_ != nullptr) || armedNames_ != nullptr; }

 private:
  struct Item {
    std::uint32_t index;
    unsigned char type;  // of the listing; DT_UNKNOWN for a name given
    const char* path;    // a name given, or `name`
    char name[kMaxFileName];
  };
  static constexpr int kBatch = 16;

  static void* workFirst(void* self);
  static void* work(void* self);
  int take(Item* batch);
  int takeListed(Item* batch);
  void examine(const Item& item) const;
  void at(SchedulePoint point, std::uint32_t epoch) {
    if (scheduleHook_ != nullptr) [[unlikely]]
      scheduleHook_(scheduleContext_, *this, point, epoch);
  }
  void reset();
  void startArmed();

  bool started_ = false;  // these four: the loop's alone
  std::uint32_t namesPassed_ = 0;
  const char* const* armedNames_ = nullptr;
  int armedCount_ = 0;
  pthread_t first_{};  // the worker that starts the others and joins them
  pthread_t others_[kWorkers - 1]{};
  int otherCount_ = 0;
  int workerCount_ = kWorkers;
  ScheduleHook scheduleHook_ = nullptr;
  void* scheduleContext_ = nullptr;

  // Fixed at the start, before any worker runs.
  std::uint32_t window_ = 0;
  int folder_ = -1;  // the workers' own open of the folder, or -1 for names
  const char* const* names_ = nullptr;
  std::uint32_t nameCount_ = 0;
  char pattern_[kMaxFileName] = {};

  // Taken under `listing_`, by one worker at a time.
  std::mutex listing_;
  std::uint32_t listed_ = 0;  // entries listed (or names taken) so far
  bool exhausted_ = false;
  int bufferLength_ = 0, bufferAt_ = 0;
  alignas(8) char buffer_[32768];  // of getdents64

  // Between the loop and the workers, each on a line of its own: the loop writes `passed_`
  // for every entry, the workers only read it.
  alignas(64) std::atomic<std::uint32_t> passed_{0};
  alignas(64) std::atomic<std::uint32_t> wakeAt_{~0u};  // passed_ at which a worker waits
  std::atomic<std::uint32_t> epoch_{0};                 // what a waiting worker waits on
  std::atomic<bool> stopping_{false};
};

// Reads ahead of a command-line pass over `names` while it lives, when there are enough of
// them to gain. Turned off by DOVRIN_READ_AHEAD=0 in the environment, as every read-ahead is.
class NamesReadAhead {
 public:
  NamesReadAhead(int count, const char* const* names);
  ~NamesReadAhead();
  NamesReadAhead(const NamesReadAhead&) = delete;
  NamesReadAhead& operator=(const NamesReadAhead&) = delete;
};

// When a pass reads ahead: when its first reads find the cache cold (the default), always
// (DOVRIN_READ_AHEAD=1) or never (=0), the last two for comparing runs with and without it.
// Read once.
enum class ReadAheadMode : unsigned char { WhenCold, Always, Never };
ReadAheadMode readAheadMode();
inline bool readAheadEnabled() {
  return readAheadMode() != ReadAheadMode::Never;
}

// How the cache looks to a pass's first reads: ReadFile, while probes are left, asks first
// for what the cache holds (RWF_NOWAIT) and counts the reads that would have waited.
struct CacheProbe {
  std::uint32_t left = 0;
  std::uint32_t uncached = 0;
};
inline CacheProbe gCacheProbe;

// Probes the next `reads` reads, for a pass that may read ahead when the cache is cold.
void probeCache(std::uint32_t reads);
// Ends the probing; whether the reads so far make the pass worth reading ahead of.
bool cacheWasCold();

// The read-ahead of the pass under way: one at a time, as the program runs one pass.
ReadAhead& passReadAhead();

}  // namespace dovrin::platform
