#include "platform/posix/read_ahead.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/layer.h"
#include "platform/posix/places.h"
#include "platform/posix/wildcards.h"

namespace dovrin::platform {
namespace {

// Enough for the system calls a worker makes and the path it forms; the stack is the system's,
// touched as used.
constexpr std::size_t kWorkerStack = 256 * 1024;
// Entries the probe goes through at most to find its files: past a run of folders, hidden
// files and names that do not match, the pass has little ahead of it to gain.
constexpr std::uint32_t kProbeEntries = 4 * CacheProbe::kFiles;

constinit ReadAhead gPassReadAhead;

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

std::uint32_t systemFileSystemType(int folder, const char* path) {
  struct statfs status;
  const int got = folder != AT_FDCWD ? fstatfs(folder, &status) : statfs(path, &status);
  return got == 0 ? static_cast<std::uint32_t>(status.f_type) : 0;
}

int systemCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return CPU_COUNT(&cores);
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

// Whether the pass examines the listed entry: one a search delivers as a file, not hidden,
// matching `pattern`, as the folder scan takes it. (A name the workers cannot hold, the pass
// reads itself.)
bool examinable(int folder, const dirent& entry, const char* pattern) {
  if (entry.d_name[0] == '.' || std::strlen(entry.d_name) >= kMaxFileName ||
      !matchesWildcards(pattern, entry.d_name)) {
    return false;
  }
  const Listed kind = listedAs(folder, entry);
  return kind == Listed::File || kind == Listed::UnreachableLink;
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

// Whether an open that failed, failed for what the file is (the pass's own open would fail the
// same way), rather than for want of something a second try may find (descriptors, memory).
bool failedForTheFile(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case EACCES:
    case EPERM:
    case ENAMETOOLONG:
    case EISDIR:
    case ENXIO:
    case ENODEV:
    case kNotRegularFile:
      return true;
    default:
      return false;
  }
}

}  // namespace

const Surroundings kSystemSurroundings = {systemFileSystemType, systemCores, freeDescriptors,
                                          CacheProbe::readCached};

bool servesRemotely(std::uint32_t fileSystemType) {
  for (const std::uint32_t remote : kRemoteFileSystems) {
    if (fileSystemType == remote) return true;
  }
  return false;
}

ReadAhead& passReadAhead() {
  return gPassReadAhead;
}

// ---- The cache probe ------------------------------------------------------------------------

ssize_t CacheProbe::readCached(int file, void* buffer, std::size_t size) {
  iovec whole{buffer, size};
  return preadv2(file, &whole, 1, 0, RWF_NOWAIT);
}

void CacheProbe::look(int at, const char* path) {
  FileFacts facts;
  const int file = openRegularFile(at, path, &facts);
  if (file < 0) return;
  if (facts.size < static_cast<off_t>(kReadAheadBytes)) {  // the pass reads nothing of it either
    close(file);
    return;
  }
  unsigned char header[kReadAheadBytes];
  ssize_t got;
  do {
    got = read_(file, header, sizeof header);
  } while (got < 0 && errno == EINTR);
  const bool uncached = got < 0 && errno == EAGAIN;
  close(file);
  ++looked_;
  if (uncached) ++uncached_;
}

// ---- Deciding ---------------------------------------------------------------------------------

int ReadAhead::workersFor(const ReadAheadFacts& facts) {
  if (facts.mode == ReadAheadMode::Never) return 0;
  int wanted = 0;
  if (facts.remote || facts.cold || facts.mode == ReadAheadMode::Always) {
    wanted = kWorkers;  // they wait on the device or the server, not on the cores
  } else if (facts.cores >= 2 && facts.filesAhead >= kCachedFiles) {
    wanted = facts.cores < kWorkers ? facts.cores : kWorkers;
  }
  const int affordable = (facts.freeDescriptors - kPassDescriptors) / kWorkerDescriptors;
  const int workers = wanted < affordable ? wanted : affordable;
  return workers > 0 ? workers : 0;
}

void ReadAhead::followFolder(int folder, const char* pattern) {
  endPass();
  const std::size_t length = std::strlen(pattern);
  if (mode_ == ReadAheadMode::Never || length >= sizeof pattern_) return;
  std::memcpy(pattern_, pattern, length + 1);
  passRenames_ = renames_.load(std::memory_order_relaxed);
  followedFolder_ = folder;
  following_ = Source::Folder;
  remoteAsked_ = false;
}

void ReadAhead::followNames(int count, const char* const* names, FormPath form) {
  endPass();
  if (mode_ == ReadAheadMode::Never || count < 2 || form == nullptr) return;
  names_ = names;
  nameCount_ = static_cast<std::uint32_t>(count);
  form_ = form;
  passRenames_ = renames_.load(std::memory_order_relaxed);
  following_ = Source::Names;
  remoteAsked_ = false;
}

// On a share, from the pass's first file: each of its files costs round trips that the
// workers make many at a time. Elsewhere at its kStart-th file, where the cache and the size
// of what lies ahead tell.
void ReadAhead::consider(std::uint32_t position, std::uint32_t files) {
  if (started_) {
    following_ = Source::None;
    return;
  }
  if (!remoteAsked_ && files >= 1) {
    remoteAsked_ = true;
    if (decideRemote(position)) return;
  }
  if (files < kStart) return;
  decideLocal(position);
}

bool ReadAhead::decideRemote(std::uint32_t position) {
  std::uint32_t type;
  if (following_ == Source::Folder) {
    type = surroundings().fileSystemType(followedFolder_, nullptr);
  } else {
    // Where the name the pass is at lies; the current directory where it cannot be told yet.
    char path[kFullPathSize];
    const bool formed = form_(names_[position - 1], path) != 0;
    type = surroundings().fileSystemType(AT_FDCWD, formed ? nearPath(path) : ".");
  }
  if (!servesRemotely(type)) return false;
  const Source source = following_;
  following_ = Source::None;
  if (source == Source::Names && position >= nameCount_) return true;  // nothing lies ahead
  ReadAheadFacts facts{mode_, true, false, surroundings().cores(), 0, 0};
  if (source == Source::Folder) {
    DIR* listing = openListing(followedFolder_, position);
    if (listing != nullptr) startOverFolder(listing, &facts);
  } else {
    startOverNames(position, &facts);
  }
  return true;
}

// The probe looks at the files the pass is about to reach (those behind it it has read itself),
// and the files ahead are counted as far as the decision needs.
void ReadAhead::decideLocal(std::uint32_t position) {
  const Source source = following_;
  following_ = Source::None;
  ReadAheadFacts facts{mode_, false, false, surroundings().cores(), 0, 0};
  const bool probing = mode_ != ReadAheadMode::Always;
  CacheProbe probe(surroundings().probeRead);
  if (source == Source::Folder) {
    DIR* listing = openListing(followedFolder_, position);
    if (listing == nullptr) return;
    if (probing) {
      const long mark = telldir(listing);
      for (std::uint32_t seen = 0;
           facts.filesAhead < kCachedFiles || (!probe.full() && seen < kProbeEntries); ++seen) {
        const dirent* entry = readdir(listing);
        if (entry == nullptr) break;
        if (!examinable(dirfd(listing), *entry, pattern_)) continue;
        ++facts.filesAhead;
        if (!probe.full() && seen < kProbeEntries) probe.look(dirfd(listing), entry->d_name);
      }
      seekdir(listing, mark);  // the workers begin where the probe did
      facts.cold = probe.cold();
    }
    startOverFolder(listing, &facts);
    return;
  }
  if (position >= nameCount_) return;
  facts.filesAhead = nameCount_ - position;
  if (probing) {
    char path[kFullPathSize];
    for (std::uint32_t i = position;
         i < nameCount_ && i - position < kProbeEntries && !probe.full(); ++i) {
      if (form_(names_[i], path) != 0) probe.look(AT_FDCWD, nearPath(path));
    }
    facts.cold = probe.cold();
  }
  startOverNames(position, &facts);
}

void ReadAhead::startOverFolder(DIR* listing, ReadAheadFacts* facts) {
  facts->freeDescriptors = surroundings().freeDescriptors();
  const int workers = workersFor(*facts);
  if (workers == 0) {
    closedir(listing);
    return;
  }
  listing_ = listing;
  source_ = Source::Folder;
  ownCurrent_ = true;
  next_ = 0;
  listed_ = 0;
  start(workers, kSlots, 0);
}

void ReadAhead::startOverNames(std::uint32_t position, ReadAheadFacts* facts) {
  facts->freeDescriptors = surroundings().freeDescriptors();
  const int workers = workersFor(*facts);
  if (workers == 0) return;
  source_ = Source::Names;
  listed_ = position;
  start(workers, kSlots, position - 1);
}

// ---- Starting and stopping ------------------------------------------------------------------

bool ReadAhead::startFolder(int folder, const char* pattern, std::uint32_t window, int workers) {
  const std::size_t length = std::strlen(pattern);
  if (started_ || length >= sizeof pattern_ || window > kSlots) return false;
  DIR* listing = openListing(folder, 0);
  if (listing == nullptr) return false;
  std::memcpy(pattern_, pattern, length + 1);
  listing_ = listing;
  source_ = Source::Folder;
  ownCurrent_ = false;
  next_ = 0;
  listed_ = 0;
  return start(workers, window, 0);
}

bool ReadAhead::startNames(int count, const char* const* names, FormPath form, std::uint32_t window,
                           int workers) {
  if (started_ || count <= 0 || form == nullptr || window > kSlots) return false;
  names_ = names;
  nameCount_ = static_cast<std::uint32_t>(count);
  form_ = form;
  source_ = Source::Names;
  listed_ = 0;
  current_ = 0;
  return start(workers, window, 0);
}

// The first worker starts the others, so that the pass pays for one start only.
bool ReadAhead::start(int workers, std::uint32_t window, std::uint32_t passed) {
  // The workers over names open them through the current directory, which they only read.
  if (workers >= 1 && workers <= kWorkers && (listing_ != nullptr || knowCurrentDirectory())) {
    for (std::atomic<std::uint32_t>& ticket : tickets_) {
      ticket.store(kEmpty, std::memory_order_relaxed);
    }
    workerCount_ = workers;
    otherCount_ = 0;
    exhausted_ = false;
    window_ = window;
    folderFd_ = listing_ != nullptr ? dirfd(listing_) : AT_FDCWD;
    examinedPath_ = nullptr;
    passed_.store(passed);
    passedHalves_ = passed / (window / 2 > 0 ? window / 2 : 1);
    stopping_.store(false);
    running_.fetch_add(1);
    started_ = startThread(&first_, workFirst, this);
    if (started_) {
      toJoin_ = true;
      ++starts_;
      return true;
    }
    running_.fetch_sub(1);
  }
  if (listing_ != nullptr) closedir(listing_);
  listing_ = nullptr;
  source_ = Source::None;
  return false;
}

void ReadAhead::join() {
  if (!toJoin_) return;
  pthread_join(first_, nullptr);
  toJoin_ = false;
  if (listing_ != nullptr) closedir(listing_);
  listing_ = nullptr;
}

// ---- The pass takes its reads ---------------------------------------------------------------

bool ReadAhead::takeRead(const char* path, std::uint32_t size, HeaderRead* read, bool foreseeing) {
  if (!started_ || window_ == kNoPass || size > kReadAheadBytes) return false;
  std::uint32_t index;
  if (source_ == Source::Folder) {
    if (ownCurrent_) {
      ownCurrent_ = false;
      return false;
    }
    if (!handedFolder(path, &index)) return false;
  } else {
    index = current_;
    if (takeOwn(index)) return false;
    awaitDone(index);
  }
  const Slot& slot = slots_[index % kSlots];
  const bool usable = slot.read.result != kLeftToPass && std::strcmp(slot.path, path) == 0 &&
                      fresh(slot, foreseeing);
  if (usable) *read = slot.read;
  if (source_ == Source::Folder) {
    next_ = index + 1;
    pass(next_);  // after the copy: the slot is the workers' again
  }
  return usable;
}

// The workers number the files as their listing gives them, the pass meets them in its own,
// and the two can differ where the folder changes during the pass (a file the pass renamed
// ahead of itself, one removed meanwhile). So the read is found by name: at the next entry the
// workers listed, or a few past it.
bool ReadAhead::handedFolder(const char* path, std::uint32_t* index) {
  for (std::uint32_t k = 0; k < kPeek; ++k) {
    const std::uint32_t at = next_ + k;
    if (!holds(tickets_[at % kSlots].load(std::memory_order_acquire), at)) {
      if (k > 0) return false;
      if (takeOwn(at)) {
        // The workers have not come so far: the pass reads it, and they pass it by.
        next_ = at + 1;
        pass(next_);
        return false;
      }
    }
    if (std::strcmp(slots_[at % kSlots].path, path) == 0) {
      awaitDone(at);
      *index = at;
      return true;
    }
  }
  return false;  // an entry the workers did not list: the pass reads it, and keeps its place
}

// Where no worker has claimed the entry, the pass takes it for its own read, so that none reads
// it after all. True when it did.
bool ReadAhead::takeOwn(std::uint32_t index) {
  std::atomic<std::uint32_t>& ticket = tickets_[index % kSlots];
  std::uint32_t seen = ticket.load(std::memory_order_acquire);
  while (!holds(seen, index)) {
    // A slot whose read of an earlier entry is still under way (the pass passed it by) stays
    // as it is; its worker finishes it.
    if ((seen & 1) == 0) return true;
    if (ticket.compare_exchange_weak(seen, done(index), std::memory_order_acq_rel)) return true;
  }
  return false;
}

// The read is claimed: the worker making it is under way, and done sooner than a read of the
// pass's own, begun now, would be.
void ReadAhead::awaitDone(std::uint32_t index) {
  std::atomic<std::uint32_t>& ticket = tickets_[index % kSlots];
  EventCount& readDone = readDone_[index % kSlots];
  for (;;) {
    const std::uint32_t seen = readDone.prepare();
    if (ticket.load(std::memory_order_acquire) == done(index)) return;
    readDone.wait(seen);
  }
}

// Nothing the pass renamed since the worker began to look can have changed what it found: the
// renames since did not rename the file it found, and it found one. (A rename moves only the
// file renamed, to a name that was free; another program's changes can come at any moment,
// with the workers or without them.)
bool ReadAhead::fresh(const Slot& slot, bool foreseeing) const {
  const std::uint32_t now = renames_.load(std::memory_order_relaxed);
  const std::uint32_t from = foreseeing ? passRenames_ : slot.renames;
  const std::uint32_t since = now - from;
  if (since == 0) return true;
  if (!slot.read.facts.known || since > kSlots) return false;
  for (std::uint32_t r = from; r != now; ++r) {
    const FileFacts& renamed = renameLog_[r % kSlots];
    if (!renamed.known ||
        (renamed.device == slot.read.facts.device && renamed.inode == slot.read.facts.inode)) {
      return false;
    }
  }
  return true;
}

// Every rename of the pass, with workers or before them: -n's reads are judged against all.
void ReadAhead::renamed(const char* existingName) {
  const std::uint32_t count = renames_.load(std::memory_order_relaxed);
  FileFacts& entry = renameLog_[count % kSlots];
  const bool known = examinedPath_ != nullptr && std::strcmp(existingName, examinedPath_) == 0;
  entry = known ? examinedFacts_ : FileFacts{};
  // After the rename, which a worker that sees the new count looks after.
  renames_.store(count + 1, std::memory_order_release);
}

// ---- Workers --------------------------------------------------------------------------------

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
    int examined = 0;
    for (; examined < count && !readAhead.stopping_.load(std::memory_order_relaxed); ++examined) {
      readAhead.examine(batch[examined]);
    }
    readAhead.tell(batch, examined);
  }
  if (readAhead.endHook_ != nullptr) [[unlikely]]
    readAhead.endHook_(readAhead.endContext_);
  readAhead.running_.fetch_sub(1);
  return nullptr;
}

// The next entries for one worker, once the window has room for them, each claimed in its
// slot; 0 at the end, or when asked to stop. One worker at a time takes: the others wait their
// turn, never the pass.
int ReadAhead::take(Item* batch) {
  pthread_mutex_lock(&taking_);
  const int count = takeHeld(batch);
  pthread_mutex_unlock(&taking_);
  return count;
}

int ReadAhead::takeHeld(Item* batch) {
  for (;;) {
    // The count first: whatever ends the sleep below notifies after doing so, so the checks
    // that follow see a stop or a move of the pass made before this, and the sleep ends at
    // once for one made after it.
    const std::uint32_t seen = workersEvent_.prepare();
    if (stopping_.load() || exhausted_) return 0;
    const std::uint32_t passed = passed_.load();
    if (window_ == kNoPass || listed_ < passed || listed_ - passed < window_) break;
    workersEvent_.wait(seen);  // full: until the pass has come further
  }
  // What the pass has come past it has read itself; and no entry is taken whose slot the pass
  // may still be reading.
  const std::uint32_t passed = passed_.load();
  const std::uint32_t limit = window_ == kNoPass ? kLastIndex : passed + window_;
  int count = 0;
  if (listing_ != nullptr) {
    while (count < kBatch && listed_ < limit) {
      const dirent* entry = readdir(listing_);
      if (entry == nullptr) {
        exhausted_ = true;
        break;
      }
      if (!examinable(folderFd_, *entry, pattern_)) continue;
      const std::uint32_t index = listed_++;
      if (index < passed) continue;
      if (window_ != kNoPass && !claim(index, entry->d_name)) continue;
      Item& item = batch[count++];
      item.index = index;
      std::memcpy(item.name, entry->d_name, std::strlen(entry->d_name) + 1);
    }
    if (listed_ >= kLastIndex) exhausted_ = true;
    return count;
  }
  if (listed_ < passed) listed_ = passed;
  for (; count < kBatch && listed_ < limit && listed_ < nameCount_; ++listed_) {
    if (window_ != kNoPass && !claim(listed_, nullptr)) continue;
    Item& item = batch[count++];
    item.index = listed_;
    item.name[0] = '\0';
  }
  if (listed_ >= nameCount_) exhausted_ = true;
  return count;
}

// The entry's slot, for this worker to fill; false while the read of the entry it held before
// is still under way (the pass passed it by), or when the pass took the entry for its own
// read: the pass reads this one itself.
bool ReadAhead::claim(std::uint32_t index, const char* name) {
  std::atomic<std::uint32_t>& ticket = tickets_[index % kSlots];
  std::uint32_t seen = ticket.load(std::memory_order_acquire);
  if ((seen & 1) == 0 || seen >> 1 >= index + 1) return false;  // under way, or the pass's
  // The slot is this worker's to write: its last entry is behind the pass. The name goes in
  // before the claim shows it, for the pass to find the entry by.
  Slot& slot = slots_[index % kSlots];
  if (name != nullptr) {
    std::memcpy(slot.path, name, std::strlen(name) + 1);
  } else {
    slot.path[0] = '\0';
  }
  return ticket.compare_exchange_strong(seen, claimed(index), std::memory_order_acq_rel);
}

void ReadAhead::examine(const Item& item) {
  char formed[kFullPathSize];
  if (window_ == kNoPass) {
    unsigned char header[kReadAheadBytes];
    std::uint32_t delivered;
    if (source_ == Source::Folder) {
      readFileStart(folderFd_, item.name, header, sizeof header, &delivered);
    } else if (form_(names_[item.index], formed) != 0) {
      readFileStart(AT_FDCWD, nearPath(formed), header, sizeof header, &delivered);
    }
    return;
  }
  Slot& slot = slots_[item.index % kSlots];
  HeaderRead& read = slot.read;
  read.result = kLeftToPass;
  if (item.index < passed_.load(std::memory_order_relaxed)) {  // the pass read it itself
    finish(item.index);
    return;
  }
  // Before the look: a rename the pass makes after this may have changed what it finds.
  slot.renames = renames_.load(std::memory_order_acquire);
  if (source_ == Source::Names) {
    const std::size_t length =
        form_(names_[item.index], formed) != 0 ? std::strlen(formed) : sizeof slot.path;
    if (length >= sizeof slot.path) {  // the pass forms it itself, or it does not fit here
      finish(item.index);
      return;
    }
    std::memcpy(slot.path, formed, length + 1);
    // Where OpenFile opens it; so short a path needs no folder opened.
    const Place place(slot.path);
    read.result = readFileStart(place.at(), place.name(), read.bytes, kReadAheadBytes,
                                &read.delivered, &read.facts);
  } else {
    read.result = readFileStart(folderFd_, slot.path, read.bytes, kReadAheadBytes, &read.delivered,
                                &read.facts);
  }
  // Only what the pass's own read would give as well: a failure for want of something, the
  // pass's read may not meet.
  if (read.result == 0 || (read.result < 0 && !failedForTheFile(errno))) read.result = kLeftToPass;
  finish(item.index);
}

// The read is done: the pass may take it.
void ReadAhead::finish(std::uint32_t index) {
  tickets_[index % kSlots].store(done(index), std::memory_order_release);
}

// The pass, if it sleeps until one of these reads is done, is woken: after they are.
void ReadAhead::tell(const Item* batch, int count) {
  if (window_ == kNoPass) return;
  for (int i = 0; i < count; ++i) readDone_[batch[i].index % kSlots].notify();
}

}  // namespace dovrin::platform
