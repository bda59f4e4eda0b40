#include "programs/posix/rename_report.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/bounded_text.h"
#include "platform/platform.h"
#include "platform/posix/messages.h"
#include "platform/posix/places.h"
#include "platform/posix/renames.h"
#include "programs/posix/output.h"
#include "programs/posix/shell_quote.h"
#include "runs/run_watch.h"

namespace dovrin {
namespace {

// One line at a time, written whole: two names at their longest, quoted, the reason, and the
// words around them in a translation several times longer than their English.
constexpr std::size_t kReasonSize = 256;
char gExisting[quotedSize(platform::kMaxPath)];
char gNew[quotedSize(platform::kMaxPath)];
char gLine[2 * quotedSize(platform::kMaxPath) + kReasonSize + 512];

// The names a run's renames freed and took, each kept as a 64-bit fingerprint of its folder's
// identity and the name, with the state in its lowest bit, and for a name taken, the
// fingerprint of the name its file had. -n keeps both, to foresee the run; every other run
// keeps the names its renames took, so that a pattern passes over a file renamed already.
// The table is mapped at the first name noted and doubles as it fills, each table mapped anew
// and the old one given back: memory in proportion to the renames, none for a run that renames
// nothing (a start under a small address-space limit). It holds at most kMostNames names: what
// the README tells of -n's limit.
class Account {
 public:
  enum class State : unsigned char { Unknown, Freed, Taken };
  static constexpr std::size_t kFirstSlots = std::size_t{1} << 12;
  static constexpr int kGrowths = 10;
  static constexpr std::size_t kMostSlots = kFirstSlots << kGrowths;
  static constexpr std::size_t kMostNames = kMostSlots / 4 * 3;

  bool empty() const { return used_ == 0; }

  State stateOf(std::uint64_t name, std::uint64_t* source = nullptr) const {
    if (used_ == 0) return State::Unknown;
    for (std::size_t slot = name % size_;; slot = (slot + 1) % size_) {
      const Slot& at = table_[slot];
      if (at.name == 0) return State::Unknown;
      if ((at.name | 1) == name) {
        if (source != nullptr) *source = at.source;
        return (at.name & 1) != 0 ? State::Taken : State::Freed;
      }
    }
  }
  // Whether there was room for it.
  bool note(std::uint64_t name, State state, std::uint64_t source = 0) {
    if (used_ + 1 > size_ / 4 * 3 && !grow()) return false;
    put(state == State::Taken ? name : name & ~std::uint64_t{1}, source);
    return true;
  }

 private:
  struct Slot {
    std::uint64_t name;  // 0: empty
    std::uint64_t source;
  };

  void put(std::uint64_t entry, std::uint64_t source) {
    for (std::size_t slot = (entry | 1) % size_;; slot = (slot + 1) % size_) {
      Slot& at = table_[slot];
      if (at.name == 0) ++used_;
      if (at.name == 0 || (at.name | 1) == (entry | 1)) {
        at = {entry, source};
        return;
      }
    }
  }
  // The next table, zero-filled as the system maps it: kFirstSlots, then twice the last.
  bool grow() {
    if (size_ == kMostSlots) return false;
    const std::size_t newSize = size_ == 0 ? kFirstSlots : size_ * 2;
    void* const mapped = mmap(nullptr, newSize * sizeof(Slot), PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return false;
    Slot* const old = table_;
    const std::size_t oldSize = size_;
    table_ = static_cast<Slot*>(mapped);
    size_ = newSize;
    used_ = 0;
    for (std::size_t i = 0; i < oldSize; ++i) {
      if (old[i].name != 0) put(old[i].name, old[i].source);
    }
    if (old != nullptr) munmap(old, oldSize * sizeof(Slot));
    return true;
  }

  Slot* table_ = nullptr;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
};

Account gAccount;
bool gAccountFull = false;

// A name in `folder` as the account keeps it: the folder's identity and the name, so that one
// folder reached by two paths is one folder.
std::uint64_t fingerprint(const struct stat& folder, const char* name) {
  std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
  const auto mix = [&hash](const void* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      hash = (hash ^ static_cast<const unsigned char*>(bytes)[i]) * 0x100000001b3u;
    }
  };
  mix(&folder.st_dev, sizeof folder.st_dev);
  mix(&folder.st_ino, sizeof folder.st_ino);
  mix(name, std::strlen(name));
  hash ^= hash >> 29;
  return hash | 1;
}

// A path split into the folder it names its entry in (a bare name: the current one) and the
// entry's name, with the folder's identity.
struct FolderEntry {
  char folder[platform::kFullPathSize];
  const char* name;
  std::size_t prefix;  // the bytes of the path before the name
  struct stat status;
};

bool entryOf(const char* path, FolderEntry* place) {
  const char* separator = std::strrchr(path, '/');
  place->name = separator != nullptr ? separator + 1 : path;
  place->prefix = static_cast<std::size_t>(place->name - path);
  const bool fits =
      separator == nullptr
          ? BoundedText(place->folder).append('.').fits()
          : BoundedText(place->folder)
                .append(path, separator == path ? 1 : static_cast<std::size_t>(separator - path))
                .fits();
  if (!fits) return false;
  const platform::Place folder(place->folder);
  return folder.reached() && fstatat(folder.at(), folder.name(), &place->status, 0) == 0;
}

Account::State stateOf(const char* path, std::uint64_t* name = nullptr,
                       std::uint64_t* source = nullptr) {
  FolderEntry place;
  if (gAccount.empty() || !entryOf(path, &place)) return Account::State::Unknown;
  const std::uint64_t fingerprinted = fingerprint(place.status, place.name);
  if (name != nullptr) *name = fingerprinted;
  return gAccount.stateOf(fingerprinted, source);
}

// The reason an errno value gives, cut to kReasonSize bytes with its terminator.
const char* reasonFor(int error, char* reason) {
  const char* told = platform::describeError(error);
  BoundedText(reason, kReasonSize).append(told, strnlen(told, kReasonSize - 1));
  return reason;
}

// "renamed 'a' -> 'b'" on standard output, or, with the reason `refusal` (an errno value),
// "dovrin: cannot rename 'a' -> 'b': reason" on standard error, the reason followed by what
// was left where the rename's steps left more than its error says. As its translation has it.
void report(const char* existingName, const char* newName, int refusal,
            platform::Left left = platform::Left::AsTold, const char* aside = "") {
  quoteForShell(existingName, gExisting);
  quoteForShell(newName, gNew);
  char reason[kReasonSize];
  char quotedAside[quotedSize(platform::kAsideNameSize)];
  quoteForShell(aside, quotedAside);
  BoundedText line(gLine);
  const char* told = refusal != 0 ? reasonFor(refusal, reason) : "";
  switch (refusal == 0 ? platform::Left::AsTold : left) {
    case platform::Left::AsTold:
      if (refusal == 0) {
        line.appendFilled(platform::translate("renamed %s -> %s\n"), {gExisting, gNew});
      } else {
        line.appendFilled(platform::translate("dovrin: cannot rename %s -> %s: %s\n"),
                          {gExisting, gNew, told});
      }
      break;
    case platform::Left::BothNames:
      line.appendFilled(platform::translate("dovrin: cannot rename %s -> %s: %s; the file is left "
                                            "with both names\n"),
                        {gExisting, gNew, told});
      break;
    case platform::Left::NewAndAside:
      line.appendFilled(platform::translate("dovrin: cannot rename %s -> %s: %s; the file is left "
                                            "with the new name and %s\n"),
                        {gExisting, gNew, told, quotedAside});
      break;
    case platform::Left::OldAndAside:
      line.appendFilled(platform::translate("dovrin: cannot rename %s -> %s: %s; the file is left "
                                            "with the old name and %s\n"),
                        {gExisting, gNew, told, quotedAside});
      break;
    case platform::Left::OtherAside:
      line.appendFilled(platform::translate("dovrin: cannot rename %s -> %s: %s; another file, "
                                            "found under a name meanwhile, is left as %s\n"),
                        {gExisting, gNew, told, quotedAside});
      break;
  }
  writeText(refusal == 0 ? STDOUT_FILENO : STDERR_FILENO, line.text(), line.length());
}

// What the run passes over, with why: "dovrin: cannot rename 'a': reason".
void reportPassedOver(const char* name, int reason) {
  if (reason == 0) reason = errno != 0 ? errno : ENAMETOOLONG;
  if (std::strlen(name) >= platform::kMaxPath) {
    name = platform::translate("(a name longer than a path is held)");
  }
  quoteForShell(name, gExisting);
  char told[kReasonSize];
  BoundedText line(gLine);
  line.appendFilled(platform::translate("dovrin: cannot rename %s: %s\n"),
                    {gExisting, reasonFor(reason, told)});
  writeText(STDERR_FILENO, line.text(), line.length());
}

void noteTaken(const char* existingName, const char* newName) {
  FolderEntry place;
  if (gAccountFull || !entryOf(newName, &place)) return;
  if (!gAccount.note(fingerprint(place.status, place.name), Account::State::Taken)) {
    gAccountFull = true;
  }
  (void)existingName;
}

// Every run but -n: a pattern passes over a file its renames made.
bool takenByTheRun(const char* path) {
  return stateOf(path) == Account::State::Taken;
}

// Whether a rename's steps failed half-way and left a name more than before (the file's, or
// another file's aside): the run then ends with 1, since the folder needs the user's hand.
bool gNameLeftOver = false;

platform::RenameResult renameNoting(const char* existingName, const char* newName) {
  const platform::RenameResult result = platform::renameWithoutReplacing(existingName, newName);
  if (result.error == 0) {
    noteTaken(existingName, newName);
  } else if (result.left != platform::Left::AsTold) {
    gNameLeftOver = true;
  }
  return result;
}

int renameQuietly(const char* existingName, const char* newName) {
  const platform::RenameResult result = renameNoting(existingName, newName);
  errno = result.error;
  return result.error == 0 ? 1 : 0;
}

// -v: the rename, and what came of it.
int renameAndReport(const char* existingName, const char* newName) {
  const platform::RenameResult result = renameNoting(existingName, newName);
  report(existingName, newName, result.error, result.left, result.aside);
  errno = result.error;
  return result.error == 0 ? 1 : 0;
}

// -n: what would come of the rename, which is not made, in the run as the account has it so
// far: a name an earlier rename freed is free, one it took is taken. The refusals are the
// run's own, decided as the run decides them (renames.h).
int foreseeAndReport(const char* existingName, const char* newName) {
  FolderEntry from, to;
  if (!entryOf(existingName, &from) || !entryOf(newName, &to)) {
    report(existingName, newName, errno != 0 ? errno : ENAMETOOLONG);
    return 0;
  }
  const std::uint64_t fromName = fingerprint(from.status, from.name);
  const std::uint64_t toName = fingerprint(to.status, to.name);
  std::uint64_t source = fromName;
  const Account::State fromState = gAccount.stateOf(fromName, &source);
  if (fromState == Account::State::Freed) return 0;  // no longer there (never opened, either)
  if (fromState == Account::State::Unknown) source = fromName;
  const Account::State target = gAccount.stateOf(toName);
  const platform::NewName known = target == Account::State::Taken   ? platform::NewName::Taken
                                  : target == Account::State::Freed ? platform::NewName::Free
                                                                    : platform::NewName::OnDisk;
  const int refusal = platform::renameRefusal(existingName, newName, known);
  report(existingName, newName, refusal);
  if (refusal != 0 || gAccountFull) return 0;
  if (!gAccount.note(fromName, Account::State::Freed) ||
      !gAccount.note(toName, Account::State::Taken, source)) {
    gAccountFull = true;
    char most[24];
    std::snprintf(most, sizeof most, "%zu", Account::kMostNames);
    char line[512];
    BoundedText(line).appendFilled(
        platform::translate("dovrin: -n foresees at most %s renamed names in one run; the "
                            "renames after this one are foreseen from the disk alone\n"),
        {most});
    writeText(STDERR_FILENO, line);
  }
  return 0;
}

// The stored name, in `folder` (whose identity `status` is), whose fingerprint is `source`.
bool findSource(const char* folder, const struct stat& status, std::uint64_t source, char* name) {
  const platform::Place place(folder);
  const int opened =
      place.reached() ? openat(place.at(), place.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  DIR* listing = opened >= 0 ? fdopendir(opened) : nullptr;
  if (listing == nullptr) {
    if (opened >= 0) close(opened);
    return false;
  }
  bool found = false;
  while (const dirent* entry = readdir(listing)) {
    if (fingerprint(status, entry->d_name) == source) {
      found = BoundedText(name, platform::kMaxFileName).append(entry->d_name).fits();
      break;
    }
  }
  closedir(listing);
  return found;
}

// -n's open: the file the run would open at `path`, with the names the account has changed.
// Links are followed as the system follows them, each link's own name and its target's looked
// up in the account first: a name freed holds nothing, a name taken holds the file renamed
// there, which is still under its old name on the disk.
platform::HFile openAsForeseen(const char* path) {
  if (gAccount.empty()) return platform::OpenFile(path);
  constexpr int kMostLinks = 40;  // as the kernel follows at most
  char current[platform::kFullPathSize];
  char entry[platform::kFullPathSize];
  if (!BoundedText(current).append(path).fits()) return platform::kFileError;
  for (int links = 0; links <= kMostLinks; ++links) {
    FolderEntry place;
    if (!entryOf(current, &place)) return platform::kFileError;
    std::uint64_t source = 0;
    const Account::State state = gAccount.stateOf(fingerprint(place.status, place.name), &source);
    if (state == Account::State::Freed) return platform::kFileError;
    char stored[platform::kMaxFileName];
    const char* onDisk = place.name;
    if (state == Account::State::Taken) {
      if (!findSource(place.folder, place.status, source, stored)) return platform::kFileError;
      onDisk = stored;
    }
    if (!BoundedText(entry).append(current, place.prefix).append(onDisk).fits()) {
      return platform::kFileError;
    }
    const platform::Place at(entry);
    struct stat status;
    if (!at.reached() || fstatat(at.at(), at.name(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return platform::kFileError;
    }
    if (!S_ISLNK(status.st_mode)) return platform::OpenFile(entry);
    char target[PATH_MAX];
    const ssize_t length = readlinkat(at.at(), at.name(), target, sizeof target - 1);
    if (length <= 0) return platform::kFileError;
    target[length] = '\0';
    BoundedText next(current);
    if (target[0] != '/') next.append(place.folder).append('/');
    if (!next.append(target).fits()) return platform::kFileError;
  }
  return platform::kFileError;  // a loop of links
}

// -n's look at a name: a name freed holds nothing; a name taken holds a file.
std::uint32_t attributesAsForeseen(const char* path) {
  switch (stateOf(path)) {
    case Account::State::Freed:
      return platform::kInvalidFileAttributes;
    case Account::State::Taken: {
      const char* name = std::strrchr(path, '/');
      return (name != nullptr ? name[1] : path[0]) == '.' ? platform::kAttributeHidden : 0;
    }
    case Account::State::Unknown:
      break;
  }
  return platform::GetFileAttributesA(path);
}

// -n: a pattern passes over what the run's renames took and freed.
bool changedByTheRun(const char* path) {
  return stateOf(path) != Account::State::Unknown;
}

constexpr RunWatch kSilent{renameQuietly, nullptr, nullptr, takenByTheRun, nullptr};
constexpr RunWatch kRenames{renameAndReport, nullptr, nullptr, takenByTheRun, reportPassedOver};
constexpr RunWatch kWithoutRenaming{foreseeAndReport, openAsForeseen, attributesAsForeseen,
                                    changedByTheRun, reportPassedOver};

}  // namespace

bool renamesLeftNamesOver() {
  return gNameLeftOver;
}

void reportRenames(RenameReport report) {
  switch (report) {
    case RenameReport::Silent:
      setRunWatch(&kSilent);
      break;
    case RenameReport::Renames:
      setRunWatch(&kRenames);
      break;
    case RenameReport::WithoutRenaming:
      setRunWatch(&kWithoutRenaming);
      break;
  }
}

}  // namespace dovrin
