#include "runs/read_ahead.h"

namespace dovrin {
namespace {

// Zero bytes, as every member starts: in pages untouched until a pass with workers uses them.
ReadAhead gPassReadAhead;

constexpr PassSurroundings kPlatform = {platform::isServedRemotely,
                                        platform::GetActiveProcessorCount, platform::freeHandles,
                                        platform::isHeaderCached};

// Of a window that was full, the part the pass must free before the workers are woken: one at
// a time, each file taken would wake them all for one entry.
constexpr std::uint32_t kWakeRoom = ReadAhead::kWindow / 8 > 0 ? ReadAhead::kWindow / 8 : 1;

}  // namespace

ReadAhead::Entry ReadAhead::entries_[ReadAhead::kWindow];

ReadAhead& passReadAhead() {
  return gPassReadAhead;
}

const PassSurroundings& ReadAhead::surroundings() const {
  return surroundings_ != nullptr ? *surroundings_ : kPlatform;
}

int ReadAhead::workersFor(const PassFacts& facts) {
  if (facts.mode == ReadAheadMode::Never) return 0;
  int wanted = 0;
  if (facts.remote || facts.cold || facts.mode == ReadAheadMode::Always) {
    wanted = kWorkers;  // they wait on the device or the server, not on the processors
  } else if (facts.processors >= 2 && facts.filesAhead >= kCachedFiles) {
    wanted = facts.processors < kCachedWorkers ? facts.processors : kCachedWorkers;
  }
  const int affordable = (facts.freeHandles - kPassHandles) / kWorkerHandles;
  const int workers = wanted < affordable ? wanted : affordable;
  return workers > 0 ? workers : 0;
}

// ---- The pass's side ---------------------------------------------------------------------

void ReadAhead::begin(Source source, std::uint32_t listed) {
  end();
  source_ = source;
  decided_ = kWorkers == 0 || mode_ == ReadAheadMode::Never;
  remoteAsked_ = false;
  taken_ = released_ = ready_ = claimed_ = 0;
  listed_ = listed;
  exhausted_ = false;
  size_ = headerBytesForRun();  // what the pass's own read takes, so that it can take theirs
}

void ReadAhead::beginFolder(platform::FindHandle search, platform::FindData* entry,
                            Examines examines) {
  begin(Source::Folder, 0);
  search_ = search;
  examines_ = examines;
  found_ = entry;
  pending_ = true;
}

void ReadAhead::beginNames(int count, const char* const* names, FormPath form) {
  begin(Source::Names, count > 0 ? static_cast<std::uint32_t>(count) : 0);
  names_ = names;
  form_ = form;
  exhausted_ = true;  // every name is known from the start
}

bool ReadAhead::nextEntry(const char** name, const HeaderRead** early) {
  // Without workers, one at a time: the listing goes no further than the pass.
  if (kWorkers > 0 && running_ > 0) {
    if (listed_ - taken_ <= kWindow / 2) list(taken_ + kWindow);
  } else if (taken_ == listed_ && !list(taken_ + 1)) {
    return false;
  }
  if constexpr (kWorkers > 0) {
    if (!decided_) decide();
  }
  if (taken_ == listed_) return false;
  *name = kWorkers > 0 ? at(taken_).name : found_->cFileName;
  *early = take();
  return true;
}

const HeaderRead* ReadAhead::takeName(int index) {
  if (static_cast<std::uint32_t>(index) != taken_ || taken_ >= listed_) return nullptr;
  if constexpr (kWorkers > 0) {
    if (!decided_) decide();
  }
  return take();
}

// Lists the examined entries from `listed_` on, until `upTo` of them are listed or the listing
// ends; then shows them to the workers. False when it listed none.
bool ReadAhead::list(std::uint32_t upTo) {
  if (source_ != Source::Folder || exhausted_) return false;
  std::uint32_t listed = listed_;
  bool exhausted = false;
  while (listed < upTo) {
    if (!pending_ && platform::FindNextFileA(search_, found_) == 0) {
      exhausted = true;
      break;
    }
    pending_ = false;
    if (!examines_(*found_)) continue;
    Entry& entry = at(listed++);
    if constexpr (kWorkers > 0) {
      entry.state = State::Listed;
      for (std::size_t i = 0; (entry.name[i] = found_->cFileName[i]) != '\0'; ++i) {
      }
    }
  }
  const bool any = listed != listed_;
  if (kWorkers == 0 || running_ == 0) {
    listed_ = listed;
    exhausted_ = exhausted;
    return any;
  }
  platform::EnterCriticalSection();
  listed_ = listed;
  exhausted_ = exhausted;
  if (idle_ > 0) platform::WakeAllConditionVariable();
  platform::LeaveCriticalSection();
  return any;
}

// The entry the pass is at: a worker's read of it, once done; or none, where no worker began
// on it, and then none will. The pass takes the lock only to free what it has taken and to
// learn which entries are read, a run of them at a time.
const HeaderRead* ReadAhead::take() {
  if (kWorkers == 0 || running_ == 0) {
    ++taken_;
    claimed_ = taken_;
    return nullptr;
  }
  if (taken_ == ready_ || taken_ - released_ >= kWakeRoom) sync();
  const Entry& entry = at(taken_++);
  // Valid until the next sync, which frees the entry for a later one.
  return entry.state == State::Read && entry.read.result == 1 ? &entry.read : nullptr;
}

void ReadAhead::sync() {
  platform::EnterCriticalSection();
  released_ = taken_;
  if (taken_ == ready_) {
    if (claimed_ == taken_) {
      ++claimed_;  // no worker began on it: the pass's own
      at(taken_).state = State::Own;
    } else {
      while (at(taken_).state == State::Reading) {
        passWaits_ = true;
        platform::SleepConditionVariableCS();
      }
      passWaits_ = false;
    }
    ready_ = taken_ + 1;
  }
  while (ready_ < claimed_ && at(ready_).state == State::Read) ++ready_;
  if (idle_ > 0 && claimable() && kWindow - (claimed_ - released_) >= kWakeRoom) {
    platform::WakeAllConditionVariable();
  }
  platform::LeaveCriticalSection();
}

// On a share, at the pass's first file: each file costs round trips that the workers make many
// at a time. On a local disk at its kStart-th, where the cache and what lies ahead tell.
void ReadAhead::decide() {
  const PassSurroundings& system = surroundings();
  PassFacts facts{mode_, false, false, 0, 0, 0};
  if (!remoteAsked_) {
    remoteAsked_ = true;
    char path[platform::kFullPathSize];
    const bool formed = source_ == Source::Names && form_(names_[taken_], path) != 0;
    facts.remote = system.servedRemotely(formed ? path : ".");
  }
  if (!facts.remote && taken_ + 1 < kStart) return;
  decided_ = true;
  if (source_ == Source::Folder) {
    list(taken_ + kWindow);
    facts.filesAhead = listed_ - taken_;
  } else {
    facts.filesAhead = listed_ - taken_;
  }
  if (!facts.remote && mode_ == ReadAheadMode::WhereItHelps) probe(&facts);
  facts.processors = system.processors();
  facts.freeHandles = system.freeHandles();
  start(facts);
}

// Looks at the files just ahead of the pass: whether their first bytes are in the cache.
std::uint32_t ReadAhead::probe(PassFacts* facts) {
  std::uint32_t looked = 0;
  std::uint32_t uncached = 0;
  char path[platform::kFullPathSize];
  for (std::uint32_t i = taken_ + 1; i < listed_ && i - taken_ <= kWindow && looked < kProbeFiles;
       ++i) {
    const char* file = path;
    if (source_ == Source::Folder) {
      file = at(i).name;
    } else if (form_(names_[i], path) == 0) {
      continue;
    }
    const int cached = surroundings().headerCached(file, kHeaderSize);
    if (cached < 0) continue;
    ++looked;
    if (cached == 0) ++uncached;
  }
  facts->cold = uncached >= kColdFiles;
  return looked;
}

void ReadAhead::start(const PassFacts& facts) {
  const int wanted = workersFor(facts);
  if (wanted == 0) return;
  claimed_ = released_ = ready_ = taken_;
  // Where a read waits on a server or a disk it takes far longer than the lock: one at a time
  // keeps the files just ahead of the pass on as many workers as there are. From the cache a
  // read takes about as long as the lock, and the workers take many at a time.
  batch_ = facts.remote || facts.cold ? 1 : kCachedBatch;
  stopping_ = passWaits_ = false;
  idle_ = 0;
  for (; running_ < wanted; ++running_) {
    threads_[running_] = platform::CreateThread(work, this);
    if (threads_[running_] == nullptr) break;
  }
  if (running_ > 0) {
    ++starts_;
    lastWorkers_ = running_;
  }
}

void ReadAhead::end() {
  if (kWorkers > 0 && running_ > 0) {
    platform::EnterCriticalSection();
    stopping_ = true;
    platform::WakeAllConditionVariable();
    platform::LeaveCriticalSection();
    for (int i = 0; i < running_; ++i) platform::WaitForSingleObject(threads_[i]);
    running_ = 0;
  }
  source_ = Source::None;
}

// ---- The workers' side --------------------------------------------------------------------

bool ReadAhead::claimable() const {
  return claimed_ < listed_ && claimed_ - released_ < kWindow;
}

// A worker takes a batch of entries at a time, and hands their reads back together: the lock
// is taken twice a batch, not twice a file.
void ReadAhead::work(void* self) {
  auto& readAhead = *static_cast<ReadAhead*>(self);
  platform::EnterCriticalSection();
  while (!readAhead.stopping_) {
    if (readAhead.claimable()) {
      const std::uint32_t first = readAhead.claimed_;
      const std::uint32_t room = readAhead.released_ + kWindow - first;
      std::uint32_t count = readAhead.listed_ - first;
      if (count > room) count = room;
      if (count > readAhead.batch_) count = readAhead.batch_;
      readAhead.claimed_ += count;
      for (std::uint32_t i = first; i != first + count; ++i) readAhead.at(i).state = State::Reading;
      platform::LeaveCriticalSection();
      for (std::uint32_t i = first; i != first + count; ++i) readAhead.read(i, &readAhead.at(i));
      platform::EnterCriticalSection();
      for (std::uint32_t i = first; i != first + count; ++i) readAhead.at(i).state = State::Read;
      if (readAhead.passWaits_ && readAhead.released_ - first < count) {
        platform::WakeAllConditionVariable();
      }
    } else if (readAhead.exhausted_ && readAhead.claimed_ >= readAhead.listed_) {
      break;  // nothing more will come
    } else {
      ++readAhead.idle_;
      platform::SleepConditionVariableCS();
      --readAhead.idle_;
    }
  }
  platform::LeaveCriticalSection();
}

// The read the pass would make of the entry, where the worker can make it so: a name whose path
// only a look into its folder can tell is left to the pass.
void ReadAhead::read(std::uint32_t index, Entry* entry) {
  HeaderRead& read = entry->read;
  read.result = -1;
  read.delivered = 0;
  if (source_ == Source::Folder) {
    read.result = platform::readHeader(entry->name, read.bytes, size_, &read.delivered);
    return;
  }
  char path[platform::kFullPathSize];
  if (form_(names_[index], path) != 0) {
    read.result = platform::readHeader(path, read.bytes, size_, &read.delivered);
  }
}

}  // namespace dovrin
