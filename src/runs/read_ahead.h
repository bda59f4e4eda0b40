// Reading ahead of a pass. A pass checks its files one at a time, in order, on its own thread,
// and a disk, still more a share, serves many requests at once: so where that helps, workers
// read the first bytes of the files just ahead of the pass, and hand each read to it when it
// comes to the file. The workers decide nothing, and a read they hand over may only leave its
// file as it is (checkFile): every rename rests on a read the pass makes as it comes to the
// file, as without workers. Where the system has no threads for it (the Windows program), the
// pass lists and reads one file at a time.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "repair/repair.h"

namespace dovrin {

// When a pass has workers: where it helps (the default), always from its kStart-th file, or
// never; the last two for comparing runs with them and without.
enum class ReadAheadMode : unsigned char { WhereItHelps, Always, Never };

// What the decision rests on: the platform's answers, or a test's.
struct PassSurroundings {
  bool (*servedRemotely)(const char* path);
  int (*processors)();
  int (*freeHandles)();
  int (*headerCached)(const char* path, std::uint32_t size);
};

// What a pass found when it decided.
struct PassFacts {
  ReadAheadMode mode;
  bool remote;  // its files are served remotely
  bool cold;    // of the files just ahead, enough are not in the cache
  int processors;
  std::uint32_t filesAhead;  // files known to lie ahead, the one it is at included
  int freeHandles;
};

class ReadAhead {
 public:
  static constexpr int kWorkers = platform::kPassWorkers;
  // Entries held for the pass at most, so how far the workers go ahead of it.
  static constexpr std::uint32_t kWindow = kWorkers > 0 ? 256 : 1;
  // A pass on a local disk decides at its kStart-th file: one shorter ends before workers
  // would gain it anything. One on a share decides at its first.
  static constexpr std::uint32_t kStart = 128;
  // Files ahead from which a cached folder is worth the processors it can share.
  static constexpr std::uint32_t kCachedFiles = kWindow;
  // Of the files just ahead, those the probe looks at, and of them those not in the cache
  // that make the disk cold.
  static constexpr std::uint32_t kProbeFiles = 32;
  static constexpr std::uint32_t kColdFiles = 4;
  // Handles: each worker holds two at most (a folder on the way to a long path, and the file);
  // the pass keeps four for itself (its listing, its own read, a rename's folder).
  static constexpr int kWorkerHandles = 2;
  static constexpr int kPassHandles = 4;
  // Workers for a folder in the cache, and the entries each takes at a time: the threads of a
  // process share one table of descriptors, whose lock more workers opening at once would
  // wait on (measured on 15 cores: 4 to 6 workers the fastest, 15 half as fast again).
  static constexpr int kCachedWorkers = 4;
  static constexpr std::uint32_t kCachedBatch = 32;

  // How many workers a pass that found `facts` has: 0 for none.
  static int workersFor(const PassFacts& facts);

  // The names of a pass's entries that it examines, and the paths it examines for names.
  using Examines = bool (*)(const platform::FindData& entry);
  using FormPath = int (*)(const char* name, char* path);

  void setMode(ReadAheadMode mode) { mode_ = mode; }
  void setSurroundings(const PassSurroundings* surroundings) { surroundings_ = surroundings; }

  // A folder pass over `search`, whose first match FindFirstFileA delivered in `entry`, which
  // the pass lists into from then on, through the entries `examines` takes; their names are
  // checked relative to the current directory. Gives the next one's name (valid until the
  // next call), and a worker's read of it or null; false at the listing's end.
  void beginFolder(platform::FindHandle search, platform::FindData* entry, Examines examines);
  bool nextEntry(const char** name, const HeaderRead** early);

  // A pass over `count` names, which outlive it, taken in their order; a worker reads the path
  // `form` makes of a name (0 where it cannot without looking into a folder: the pass alone
  // reads that one). Gives a worker's read of names[`index`], the name the pass is at, or null.
  void beginNames(int count, const char* const* names, FormPath form);
  const HeaderRead* takeName(int index);

  // The pass is over, or stops early: the workers stop where they are and are waited for.
  void end();

  // Workers running now; how many times workers were started, and how many the last start had.
  int workers() const { return running_; }
  std::uint32_t starts() const { return starts_; }
  int lastWorkers() const { return lastWorkers_; }

 private:
  enum class Source : unsigned char { None, Folder, Names };
  enum class State : unsigned char { Listed, Reading, Read, Own };
  struct Entry {
    State state;
    HeaderRead read;
    // The name of a folder pass's entry.
    char name[platform::kMaxFileName];
  };

  static Entry& at(std::uint32_t index) { return entries_[index % kWindow]; }
  const PassSurroundings& surroundings() const;
  void begin(Source source, std::uint32_t listed);
  void decide();
  std::uint32_t probe(PassFacts* facts);
  void start(const PassFacts& facts);
  bool list(std::uint32_t upTo);
  const HeaderRead* take();
  void sync();
  bool claimable() const;
  static void work(void* self);
  void read(std::uint32_t index, Entry* entry);

  // No member has an initializer: each starts as zero bytes, as the one static object of the
  // class (passReadAhead) does, in memory no start-up writes.
  ReadAheadMode mode_;                    // zero: WhereItHelps
  const PassSurroundings* surroundings_;  // null: the platform's
  std::uint32_t starts_;
  int lastWorkers_;

  // The pass's own, which the workers never touch.
  Source source_;
  bool decided_;
  bool remoteAsked_;
  int running_;
  platform::FindHandle search_;
  Examines examines_;
  bool pending_;  // *found_ holds a match not yet listed
  platform::FindData* found_;
  FormPath form_;
  platform::HThread threads_[kWorkers > 0 ? kWorkers : 1];

  // The locking rule. While workers run, the lock guards everything below, with these
  // exceptions. An entry's read is written by the one worker that claimed it, outside the
  // lock; the pass reads it once it has seen, under the lock, that its state is Read, and
  // until it frees the entry by moving `released_` past it. An entry's name, and its state
  // before `listed_` shows it, the pass writes outside the lock: no worker reads an entry the
  // count does not show. `taken_` and `ready_` are the pass's alone; it alone writes
  // `released_` and `listed_`, so it reads them without the lock. Before the workers start
  // and after they have been waited for, the pass alone touches anything.
  //
  // A worker sleeps while no entry is free to claim (the window is full, or the listing has
  // not come so far) and no stop is asked for; the pass wakes the sleepers when it lists
  // more, frees part of the window, or stops them. The pass sleeps while a worker reads the
  // entry it is at; that worker wakes it.
  std::uint32_t taken_;     // entries the pass has taken: its place
  std::uint32_t ready_;     // entries below it the pass may take without the lock
  std::uint32_t released_;  // entries the pass has freed for later ones; the window's start
  std::uint32_t listed_;    // entries the workers may claim below; names: all
  std::uint32_t claimed_;   // entries claimed, by a worker or by the pass for its own read
  bool exhausted_;          // the listing is at its end
  bool stopping_;
  bool passWaits_;
  int idle_;             // workers asleep for want of an entry
  std::uint32_t batch_;  // entries a worker takes at a time
  std::uint32_t size_;   // bytes a worker reads of each file
  const char* const* names_;
  // Apart from the rest, so that a program without workers, which never reads it, does not
  // carry it.
  static Entry entries_[kWindow];
};

// The read-ahead of the pass under way: one pass at a time, as the program runs one.
ReadAhead& passReadAhead();

}  // namespace dovrin
