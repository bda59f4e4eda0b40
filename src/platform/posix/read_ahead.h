// Reading ahead of a pass: while the pass examines entries in order on its own thread, a few
// workers open, read the first bytes of and close the files it is about to reach, so that its
// own open and read find them in the cache. A disk (still more a network mount) serves many
// requests at once, and a loop that asks for one at a time waits on each. The workers only
// read: every decision and every rename is still the pass's, from its own read, so a run ends
// the same whatever the timing. They never wait for the pass to do anything but move on, and
// the pass never waits for them: what they have not reached yet, it reads itself.
//
// The pass drives it through platform.h's beginReadAhead, advanceReadAhead and endReadAhead,
// which the POSIX layer forwards to passReadAhead(). Tests drive a ReadAhead of their own.
#pragma once

#include <dirent.h>
#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "platform/posix/files.h"

namespace dovrin::platform {

// When a pass reads ahead: where the files it is about to reach are not in the cache (the
// default), always, or never; the last two for comparing runs with and without it.
enum class ReadAheadMode : unsigned char { WhenCold, Always, Never };

// How the cache looks to the files a pass is about to reach: for each file looked at, a read
// of its first bytes that takes only what the cache holds, counting those that would have had
// to wait for the disk. A file system that cannot tell answers EOPNOTSUPP, which counts as
// cached: the pass is then read ahead of only when asked to (ReadAheadMode::Always).
class CacheProbe {
 public:
  // As preadv2 with RWF_NOWAIT from offset 0: the count read, or -1 with errno (EAGAIN: the
  // read would wait for the disk).
  using Read = ssize_t (*)(int file, void* buffer, std::size_t size);
  static ssize_t readCached(int file, void* buffer, std::size_t size);

  static constexpr std::uint32_t kFiles = 32;     // files looked at, at most
  static constexpr std::uint32_t kColdFiles = 4;  // of them, not in the cache: cold

  explicit CacheProbe(Read read) : read_(read) {}

  // Looks at one file; one that cannot be opened, or that the pass would not read, is not
  // counted.
  void look(int at, const char* path);
  bool full() const { return looked_ >= kFiles; }
  bool cold() const { return uncached_ >= kColdFiles; }

 private:
  Read read_;
  std::uint32_t looked_ = 0;
  std::uint32_t uncached_ = 0;
};

class ReadAhead {
 public:
  static constexpr int kWorkers = 16;
  // Entries ahead of the pass, at most: the cache needs no more to stay ahead of it.
  static constexpr std::uint32_t kWindow = 2048;
  // A pass is read ahead of from its kStart-th file on: below that it ends before the workers
  // would gain it anything.
  static constexpr std::uint32_t kStart = 128;

  ReadAhead() = default;
  ~ReadAhead() { stop(); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // ---- Following a pass (the pass's thread) ----
  void setMode(ReadAheadMode mode) { mode_ = mode; }
  ReadAheadMode mode() const { return mode_; }
  // What the probe reads with; tests give it the answers to decide on.
  void setProbeRead(CacheProbe::Read read) { probeRead_ = read; }

  // Follows a folder pass over the listing of the open folder `folder`, in the order its own
  // listing gives, examining the entries that match `pattern` (at most kMaxFileName bytes).
  // The descriptor is only read from here, to open the folder again: the pass keeps it.
  void followFolder(int folder, const char* pattern);
  // Follows a pass over `names`, paths as the pass is given them; they outlive the pass.
  void followNames(int count, const char* const* names);
  // The pass has come past its first `position` entries (of the listing, or names), `files`
  // of them files it examines. At its kStart-th file it decides whether to read ahead.
  void reached(std::uint32_t position, std::uint32_t files) {
    if (following_ != Source::None && files >= kStart) [[unlikely]]
      decide(position);
    if (started_) pass(position);
  }
  // The pass is over, or stops early: the workers stop where they are and are waited for.
  void endPass() {
    following_ = Source::None;
    stop();
  }

  // ---- Starting workers directly ----
  // Over the entries of `folder` from listing position `from` on, or over names[from] on;
  // with `window` entries ahead of the pass at most, and `workers` workers. False when they
  // could not be started, or are running already.
  bool startFolder(int folder, const char* pattern, std::uint32_t from, std::uint32_t window,
                   int workers = kWorkers);
  bool startNames(int count, const char* const* names, std::uint32_t from, std::uint32_t window,
                  int workers = kWorkers);
  // Asks the workers to stop where they are, and waits for them.
  void stop() {
    if (!started_) return;
    requestStop();
    join();
  }
  // Waits for the workers to reach the end of what they were given (or a stop).
  void join();

  // Workers running now; 0 once stop() or join() has returned.
  int workers() const { return running_.load(); }
  // How many times workers were started since the ReadAhead was made.
  std::uint32_t starts() const { return starts_; }

  // ---- Test hooks ----
  // Where a worker that finds the window full stands: past its check for a stop, and about to
  // sleep until the epoch it read moves on. A test sets a hook to act at these points.
  enum class SchedulePoint : unsigned char { StopChecked, Sleeping };
  using ScheduleHook = void (*)(void* context, ReadAhead& readAhead, SchedulePoint point,
                                std::uint32_t epoch);
  void setScheduleHook(ScheduleHook hook, void* context) {
    scheduleHook_ = hook;
    scheduleContext_ = context;
  }
  bool stopRequested() const { return stopping_.load(); }
  std::uint32_t epoch() const { return epoch_.load(); }
  // Asks the workers to stop without waiting for them.
  void requestStop() {
    stopping_.store(true);
    wake();
  }
  // Moves the epoch on, so that a sleeping worker looks again.
  void wake();

 private:
  enum class Source : unsigned char { None, Folder, Names };
  struct Item {
    std::uint32_t index;
    const char* path;  // a name given, or `name`
    char name[kMaxFileName];
  };
  static constexpr int kBatch = 16;

  void decide(std::uint32_t position);
  bool coldListing(DIR* listing) const;
  bool coldNames(std::uint32_t position) const;
  bool start(int workers);
  void pass(std::uint32_t position) {
    passed_.store(position);
    if (position >= wakeAt_.load()) wake();
  }
  static void* workFirst(void* self);
  static void* work(void* self);
  int take(Item* batch);
  int takeHeld(Item* batch);
  int takeListed(Item* batch);
  void examine(const Item& item) const;
  void at(SchedulePoint point, std::uint32_t epoch) {
    if (scheduleHook_ != nullptr) [[unlikely]] {
      scheduleHook_(scheduleContext_, *this, point, epoch);
    }
  }

  // Who writes what. The pass's thread: everything down to `pattern_`, the last seven only
  // before it starts the workers (which pthread_create then shows them) and after it has
  // joined them, and the first values of those below. The workers, one at a time under
  // `taking_`: `listed_`, `exhausted_` and the listing itself. The first worker: `others_` and
  // `otherCount_`. Between them, atomics: the pass writes `passed_` and `stopping_`; `wakeAt_` the
  // worker about to sleep, and wake(); `running_` whoever starts a worker, and the worker as it
  // ends; `epoch_` wake().
  ReadAheadMode mode_ = ReadAheadMode::WhenCold;
  CacheProbe::Read probeRead_ = CacheProbe::readCached;
  Source following_ = Source::None;
  int followedFolder_ = -1;
  bool started_ = false;
  std::uint32_t starts_ = 0;
  ScheduleHook scheduleHook_ = nullptr;
  void* scheduleContext_ = nullptr;
  pthread_t first_{};
  std::uint32_t window_ = 0;
  int workerCount_ = 0;
  DIR* listing_ = nullptr;  // the workers' own open of the folder; null for names
  int folderFd_ = -1;       // its descriptor, or AT_FDCWD for names
  const char* const* names_ = nullptr;
  std::uint32_t nameCount_ = 0;
  char pattern_[kMaxFileName] = {};

  pthread_t others_[kWorkers - 1]{};
  int otherCount_ = 0;

  pthread_mutex_t taking_ = PTHREAD_MUTEX_INITIALIZER;  // the C library's: no C++ runtime
  std::uint32_t listed_ = 0;                            // entries listed (or names taken) so far
  bool exhausted_ = false;

  // A worker sleeps on `epoch_`, with the value it read before it last looked at the others,
  // while the window is full: `listed_ - passed_ >= window_`, `passed_ < wakeAt_` and no stop
  // asked for. Whatever ends that (a stop, the pass reaching `wakeAt_`) moves the epoch on
  // after it, so the sleep ends at once if it came after the look.
  alignas(64) std::atomic<std::uint32_t> passed_{0};
  alignas(64) std::atomic<std::uint32_t> wakeAt_{~0u};  // passed_ at which to wake a sleeper
  std::atomic<std::uint32_t> epoch_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<int> running_{0};
};

// The read-ahead of the pass under way: one pass at a time, as the program runs one.
ReadAhead& passReadAhead();

}  // namespace dovrin::platform
