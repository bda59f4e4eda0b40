// Reading ahead of a pass: while the pass examines entries in order on its own thread, workers
// open, read the first bytes of and close the files it is about to reach, each exactly as the
// pass would, and hand each read to the pass for that entry. A disk, and still more a network
// share, serves many requests at once, and a loop that asks for one at a time waits on each.
// The workers decide nothing: every decision and every rename is still the pass's, in order,
// from the read it is handed or its own, so a run ends the same whatever the timing.
//
// The pass drives it through platform.h's beginReadAhead, advanceReadAhead and endReadAhead,
// which the POSIX layer forwards to passReadAhead(), and takes the reads through readHeader.
// Tests drive a ReadAhead of their own.
//
// What a worker holds: at most two descriptors at a time (the handle that looks at a file and
// the file), both closed before it hands the read on; its stack, freed when the pass joins it.
// The workers share their own open of a followed folder, which the pass closes when it has
// joined them. The reads handed on live in the ReadAhead itself, in slots a worker fills and
// the pass empties; nothing is allocated.
#pragma once

#include <dirent.h>
#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "platform/posix/event_count.h"
#include "platform/posix/files.h"

namespace dovrin::platform {

// When a pass reads ahead: where it helps (the default), always, or never; the last two for
// comparing runs with and without it.
enum class ReadAheadMode : unsigned char { WhereItHelps, Always, Never };

// How the cache looks to the files a pass is about to reach: for each file looked at, a read
// of its first bytes that takes only what the cache holds, counting those that would have had
// to wait for the disk. A file system that cannot tell answers EOPNOTSUPP, which counts as
// cached.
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

// What the decision to read ahead rests on besides the cache; tests give their own answers.
struct Surroundings {
  // The file system's type (statfs's f_type) of the open folder `folder`, or where it is
  // AT_FDCWD of `path`; 0 when it cannot be told.
  std::uint32_t (*fileSystemType)(int folder, const char* path);
  int (*cores)();            // the cores the process may run on
  int (*freeDescriptors)();  // descriptors it may still open
  CacheProbe::Read probeRead;
};
extern const Surroundings kSystemSurroundings;

// Whether a file system of that type sends every open and read to a server or to a process:
// network shares (NFS, SMB and CIFS, 9p, Ceph, AFS and their kin) and FUSE.
bool servesRemotely(std::uint32_t fileSystemType);

// What a pass found when it decided whether to read ahead.
struct ReadAheadFacts {
  ReadAheadMode mode;
  bool remote;  // its files are on a file system that servesRemotely
  bool cold;    // the probe found the files ahead of it not in the cache
  int cores;
  std::uint32_t filesAhead;  // files known to lie ahead of it (counted up to kCachedFiles)
  int freeDescriptors;
};

// One read of a file's first bytes, as readHeader gives it.
struct HeaderRead {
  int result = 0;  // -1: not opened; 0: the read failed; 1: read. kLeftToPass: the pass reads it.
  std::uint32_t delivered = 0;
  FileFacts facts;
  unsigned char bytes[kReadAheadBytes] = {};
};

class ReadAhead {
 public:
  static constexpr int kWorkers = 16;
  // Reads held for the pass at most, so how far the workers go ahead of it.
  static constexpr std::uint32_t kSlots = 512;
  // A pass on a local file system is read ahead of from its kStart-th file on: below that it
  // ends before the workers would gain it anything. One on a share is, from its first.
  static constexpr std::uint32_t kStart = 128;
  // Files ahead of the pass from which a folder whose files are in the cache is read ahead of,
  // where there are cores to share the work: each file then costs the pass a fraction of its
  // own open, read and close, and a worker starts in less time than a few files take.
  static constexpr std::uint32_t kCachedFiles = 256;
  // Descriptors: each worker holds two at most; the pass keeps four for itself (its own read of
  // a file, a search).
  static constexpr int kWorkerDescriptors = 2;
  static constexpr int kPassDescriptors = 4;
  // A read a worker leaves to the pass, having failed for want of something (descriptors,
  // memory) rather than for what the file is, or not read at all.
  static constexpr int kLeftToPass = -2;
  // How far ahead of the pass workers started directly may go: kNoPass, all the way, keeping
  // nothing (there is no pass to hand reads to).
  static constexpr std::uint32_t kNoPass = 0;

  // How many workers a pass that found `facts` is read ahead by: 0 for none.
  static int workersFor(const ReadAheadFacts& facts);

  ReadAhead() = default;
  ~ReadAhead() { stop(); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // ---- Following a pass (the pass's thread) ----
  void setMode(ReadAheadMode mode) { mode_ = mode; }
  ReadAheadMode mode() const { return mode_; }
  // What the decision looks at; null for the system.
  void setSurroundings(const Surroundings* surroundings) { surroundings_ = surroundings; }

  // Follows a folder pass over the listing of the open folder `folder`, in the order its own
  // listing gives, examining the entries that match `pattern` (at most kMaxFileName bytes).
  // The descriptor is only read from here, to open the folder again: the pass keeps it.
  void followFolder(int folder, const char* pattern);
  // Follows a pass over `names`, which outlive the pass, examining for each the path `form`
  // makes of it.
  void followNames(int count, const char* const* names, FormPath form);
  // The folder pass has come past its first `position` entries of the listing, the last of
  // them the one it is about to examine, `files` of them files.
  void reached(std::uint32_t position, std::uint32_t files) {
    if (following_ != Source::None) [[unlikely]]
      consider(position, files);
  }
  // The pass over names is about to examine names[`index`].
  void reachedName(std::uint32_t index) {
    if (following_ != Source::None) [[unlikely]]
      consider(index + 1, index + 1);
    if (started_) {
      current_ = index;
      pass(index);
    }
  }
  // Takes the read of the entry the pass is at, which it names `path`, when a worker made it
  // for that very path and nothing the pass did since can have changed what it would read:
  // true, with `read` filled; the pass then moves past the entry. False when the pass reads
  // the file itself. With `foreseeing`, the pass's renames are only foreseen (-n), and the
  // disk the workers read is as before every one of them: a read is the pass's only where no
  // rename of the pass can have changed it, made before the read began or after.
  bool takeRead(const char* path, std::uint32_t size, HeaderRead* read, bool foreseeing = false);
  // The pass examined `path` (from a read handed to it, or its own), and found `facts`.
  void examined(const char* path, const FileFacts& facts) {
    examinedPath_ = path;
    examinedFacts_ = facts;
  }
  // A rename of `existingName` is over, done or not: a read of that file, or of a name the
  // rename may have filled, is no longer the pass's to take.
  void renamed(const char* existingName);
  // The pass is over, or stops early: the workers stop where they are and are waited for.
  void endPass() {
    following_ = Source::None;
    stop();
  }

  // ---- Starting workers directly ----
  // Over the entries of `folder` from its start, or over names[0] on; with `window` entries
  // ahead of the pass at most (kSlots at most, or kNoPass), and `workers` workers. False when
  // they could not be started, or are running already.
  bool startFolder(int folder, const char* pattern, std::uint32_t window, int workers = kWorkers);
  bool startNames(int count, const char* const* names, FormPath form, std::uint32_t window,
                  int workers = kWorkers);
  // Asks the workers to stop where they are, waits for them, and forgets what they read; the
  // renames that come after are another pass's.
  void stop() {
    passRenames_ = renames_.load(std::memory_order_relaxed);
    if (!started_) return;
    requestStop();
    join();
    started_ = false;
    source_ = Source::None;
  }
  // Waits for the workers to reach the end of what they were given (or a stop); what they read
  // is still the pass's to take.
  void join();

  // Workers running now; 0 once stop() or join() has returned.
  int workers() const { return running_.load(); }
  // Whether workers were started for the pass under way, and have not been stopped since.
  bool started() const { return started_; }
  // How many times workers were started since the ReadAhead was made, and how many the last
  // start asked for.
  std::uint32_t starts() const { return starts_; }
  int lastWorkers() const { return workerCount_; }

  // ---- Test hooks ----
  // The workers sleep on the first while the window is full; the pass on that of the slot of
  // the entry it is at, while the read of the entry is under way.
  EventCount& workersEvent() { return workersEvent_; }
  EventCount& passEvent(std::uint32_t index) { return readDone_[index % kSlots]; }
  // Called on each worker's thread as it ends.
  using EndHook = void (*)(void* context);
  void setEndHook(EndHook hook, void* context) {
    endHook_ = hook;
    endContext_ = context;
  }
  bool stopRequested() const { return stopping_.load(); }
  // Asks the workers to stop without waiting for them.
  void requestStop() {
    stopping_.store(true);
    workersEvent_.notify();
  }

 private:
  enum class Source : unsigned char { None, Folder, Names };
  struct Item {
    std::uint32_t index;
    char name[kMaxFileName];  // the listed entry's name; empty for names
  };
  struct Slot {
    std::uint32_t renames = 0;  // the pass's renames when the worker began to look
    HeaderRead read;
    char path[kMaxFileName] = {};  // what the worker opened, as the pass names it
  };
  // Entries a worker takes at a time: few, so that the entries just ahead of the pass are read
  // by many workers at once rather than one after another by one; the worker tells the pass of
  // them together, so that a pass that waits for one is woken once for all.
  static constexpr int kBatch = 8;
  // Entries a folder pass looks ahead for its own, past entries the workers listed and it did
  // not (one removed meanwhile).
  static constexpr std::uint32_t kPeek = 8;
  // A slot's ticket: the entry it holds (its index, plus one) and whether its read is done. A
  // worker claims a done slot for a later entry before it reads; the pass may take a done slot
  // for its own read, and then no worker reads that entry.
  static constexpr std::uint32_t kEmpty = 1;  // done, and no entry's
  static constexpr std::uint32_t kLastIndex = 0x7FFFFFFEu - kSlots;
  static constexpr std::uint32_t claimed(std::uint32_t index) { return (index + 1) << 1; }
  static constexpr std::uint32_t done(std::uint32_t index) { return (index + 1) << 1 | 1; }
  static constexpr bool holds(std::uint32_t ticket, std::uint32_t index) {
    return ticket >> 1 == index + 1;
  }

  void consider(std::uint32_t position, std::uint32_t files);
  bool decideRemote(std::uint32_t position);
  void decideLocal(std::uint32_t position);
  // Workers over `listing`, the folder the pass follows (closed where none may start), or over
  // the names from the pass's `position` on: as many as `facts`, with the descriptors free now,
  // allow.
  void startOverFolder(DIR* listing, ReadAheadFacts* facts);
  void startOverNames(std::uint32_t position, ReadAheadFacts* facts);
  bool start(int workers, std::uint32_t window, std::uint32_t passed);
  // Each time the pass has come half a window further, a worker that found the window full
  // may find room: the pass tells them, after it has moved.
  void pass(std::uint32_t position) {
    passed_.store(position);
    const std::uint32_t half = window_ / 2 > 0 ? window_ / 2 : 1;
    if (position / half != passedHalves_) {
      passedHalves_ = position / half;
      workersEvent_.notify();
    }
  }
  const Surroundings& surroundings() const {
    return surroundings_ != nullptr ? *surroundings_ : kSystemSurroundings;
  }
  bool handedFolder(const char* path, std::uint32_t* index);
  bool takeOwn(std::uint32_t index);
  void awaitDone(std::uint32_t index);
  bool fresh(const Slot& slot, bool foreseeing) const;
  static void* workFirst(void* self);
  static void* work(void* self);
  int take(Item* batch);
  int takeHeld(Item* batch);
  bool claim(std::uint32_t index, const char* name);
  void examine(const Item& item);
  void finish(std::uint32_t index);
  void tell(const Item* batch, int count);

  // Who writes what. The pass's thread: everything down to `pattern_`, the last nine only
  // before it starts the workers (which pthread_create then shows them) and after it has
  // joined them, and the first values of those below. The workers, one at a time under
  // `taking_`: `listed_`, `exhausted_` and the listing itself. The first worker: `others_` and
  // `otherCount_`. A slot, between its ticket's claim and its done: the worker that claimed
  // it; after: the pass reads it. Between them, atomics: the pass writes `passed_`,
  // `renames_` and `stopping_`; `running_` whoever starts a worker, and the worker as it ends.
  //
  // Every member starts as zero bytes, so that the pass's read-ahead, a static object of some
  // 200 KiB, is made when the program is loaded, in pages untouched until used: a start-up
  // that wrote them would cost a small run a page fault for each.
  ReadAheadMode mode_ = ReadAheadMode::WhereItHelps;
  const Surroundings* surroundings_ = nullptr;  // the system's
  Source following_ = Source::None;
  bool remoteAsked_ = false;
  int followedFolder_ = 0;  // meaningful while following_ is Source::Folder
  bool started_ = false;    // workers were started, and their reads are the pass's to take
  bool toJoin_ = false;     // workers were started and are not joined yet
  std::uint32_t starts_ = 0;
  Source source_ = Source::None;  // what the workers started over
  bool ownCurrent_ = false;       // the entry the pass decided at is its own to read
  std::uint32_t next_ = 0;        // the folder pass's next entry, as the workers number them
  std::uint32_t current_ = 0;     // the index of the name the pass is at
  EndHook endHook_ = nullptr;
  void* endContext_ = nullptr;
  const char* examinedPath_ = nullptr;
  FileFacts examinedFacts_;
  FileFacts renameLog_[kSlots];    // what each of the last renames renamed; unknown: anything
  std::uint32_t passRenames_ = 0;  // the count of renames as the pass began
  pthread_t first_{};
  std::uint32_t window_ = 0;
  std::uint32_t passedHalves_ = 0;  // half windows the pass has come past, when it last told
  int workerCount_ = 0;
  DIR* listing_ = nullptr;  // the workers' own open of the folder; null for names
  int folderFd_ = 0;        // its descriptor, or AT_FDCWD for names: set as they start
  const char* const* names_ = nullptr;
  std::uint32_t nameCount_ = 0;
  FormPath form_ = nullptr;
  char pattern_[kMaxFileName] = {};

  pthread_t others_[kWorkers - 1]{};
  int otherCount_ = 0;

  pthread_mutex_t taking_ = PTHREAD_MUTEX_INITIALIZER;  // the C library's: no C++ runtime
  std::uint32_t listed_ = 0;  // entries numbered (folder: files listed; names: taken) so far
  bool exhausted_ = false;

  // A worker sleeps on `workersEvent_` while the window is full, `listed_ - passed_ >=
  // window_`, and no stop is asked for; the pass notifies after a stop and as it comes past
  // each half window. The pass sleeps on its entry's `readDone_` while the read of the entry
  // is claimed and not done; the worker that reads it notifies as it marks it done.
  alignas(64) std::atomic<std::uint32_t> passed_{0};
  std::atomic<std::uint32_t> renames_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<int> running_{0};
  alignas(64) EventCount workersEvent_;
  alignas(64) std::atomic<std::uint32_t> tickets_[kSlots];
  EventCount readDone_[kSlots];
  Slot slots_[kSlots];
};

// The read-ahead of the pass under way: one pass at a time, as the program runs one.
ReadAhead& passReadAhead();

}  // namespace dovrin::platform
