// What another program puts in a file's place while a pass runs: a FIFO with a writer waiting
// for a reader, or a device node, put there after the listing and after every look at the
// name, at the last moment before the open. Nothing of the kind is ever opened, by the pass or
// by its read-ahead. The swap is made by a shim over openat in this test program: when armed
// for a name, the first open of that name finds the swapped-in entry.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/openat2.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/files.h"
#include "repair/repair.h"
#include "runs/read_ahead.h"
#include "runs/runs.h"
#include "support/entries_posix.h"
#include "support/test_support.h"

namespace {

// The name the next open is armed for, and the entry (in the same folder) moved over it then.
std::atomic<bool> gArmed{false};
std::string gArmedName;
std::string gReplacement;
std::atomic<int> gSwaps{0};

// Whether the last component of `path` is `name`.
bool namesEntry(const char* path, const std::string& name) {
  const char* slash = std::strrchr(path, '/');
  return name == (slash != nullptr ? slash + 1 : path);
}

// The entry moved over the name, in its folder, as another program would, if armed for it.
void swapIfArmed(int folder, const char* path) {
  bool armed = true;
  if (gArmed.load() && namesEntry(path, gArmedName) &&
      gArmed.compare_exchange_strong(armed, false)) {
    if (renameat(AT_FDCWD, gReplacement.c_str(), folder, path) == 0) ++gSwaps;
  }
}

// The one-call open of a kernel that has it: the swap comes just before it as well.
int openat2AfterSwap(int folder, const char* path, std::uint64_t flags) {
  swapIfArmed(folder, path);
  open_how how{};
  how.flags = flags;
  return static_cast<int>(syscall(SYS_openat2, folder, path, &how, sizeof how));
}

}  // namespace

extern "C" int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  using Open = int (*)(int, const char*, int, ...);
  static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "openat"));
  swapIfArmed(folder, path);
  return real(folder, path, flags, mode);
}

namespace dovrin::platform {
namespace {

constexpr int kFiles = 300;  // enough for the read-ahead to start at its 128th
constexpr char kVictim[] = "victim.txt";

constexpr RegularOpenCalls kSwappingCalls = {::openat2AfterSwap, nullptr};

enum class Swapped { Fifo, Device, LinkToFifo };
enum class Opener { FolderPass, NamesPass, FolderWorkers, NamesWorkers };

const char* describe(Swapped swapped) {
  switch (swapped) {
    case Swapped::Fifo:
      return "a FIFO";
    case Swapped::Device:
      return "a device";
    case Swapped::LinkToFifo:
      return "a link to a FIFO";
  }
  return "";
}

const char* describe(Opener opener) {
  switch (opener) {
    case Opener::FolderPass:
      return "the folder pass";
    case Opener::NamesPass:
      return "the command-line pass";
    case Opener::FolderWorkers:
      return "the folder pass with workers";
    case Opener::NamesWorkers:
      return "the command-line pass with workers";
  }
  return "";
}

// A folder of misnamed RAR files, the victim among them; the replacement waits beside it under
// a hidden name, and a writer waits on a FIFO for a reader. A FIFO swapped in is a second name
// of that FIFO, so that the writer can be released where it was made.
class Swap {
 public:
  explicit Swap(Swapped swapped) {
    for (int i = 0; i < kFiles; ++i) {
      test::writeFile(dir_.path() / ("f" + std::to_string(i) + ".txt"),
                      test::headerOf(test::row("rar"), 40));
    }
    test::writeFile(dir_.path() / kVictim, test::headerOf(test::row("rar"), 40));
    fifo_ = dir_ / ".fifo";
    EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    const std::string replacement = dir_ / ".replacement";
    switch (swapped) {
      case Swapped::Fifo:
        EXPECT_EQ(link(fifo_.c_str(), replacement.c_str()), 0);
        break;
      case Swapped::Device:
        EXPECT_EQ(mknod(replacement.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
        break;
      case Swapped::LinkToFifo:
        EXPECT_EQ(symlink(fifo_.c_str(), replacement.c_str()), 0);
        break;
    }
    startWriter();
    gReplacement = replacement;
    gArmedName = kVictim;
    gSwaps = 0;
    gArmed = true;
  }

  ~Swap() {
    gArmed = false;
    // Our own open releases the writer, if nothing else did.
    const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    waitpid(writer_, nullptr, 0);
    close(reader);
    close(report_);
  }

  const test::TempDir& dir() const { return dir_; }
  bool writerSawAnOpen() const {
    pollfd ready{report_, POLLIN, 0};
    return poll(&ready, 1, 0) == 1;
  }

 private:
  void startWriter() {
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t parent = getpid();
    const std::string fifo = fifo_;
    writer_ = fork();
    if (writer_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never left waiting by a test that stops early
      if (getppid() != parent) _exit(1);
      const int end = open(fifo.c_str(), O_WRONLY);
      if (write(report[1], "o", 1) != 1 || end < 0) _exit(1);
      _exit(0);
    }
    close(report[1]);
    report_ = report[0];
  }

  test::TempDir dir_;
  std::string fifo_;
  pid_t writer_ = -1;
  int report_ = -1;
};

struct Names {
  explicit Names(const test::TempDir& dir) {
    // Just past where the workers start, so that they may reach it before the pass does.
    for (int i = 0; i < kFiles; ++i) {
      if (i == static_cast<int>(ReadAhead::kStart) + 8) paths.push_back(dir / kVictim);
      paths.push_back(dir / ("f" + std::to_string(i) + ".txt"));
    }
    for (const std::string& path : paths) names.push_back(path.c_str());
  }
  int count() const { return static_cast<int>(names.size()); }
  std::vector<std::string> paths;
  std::vector<const char*> names;
};

// Each opener in turn meets what `GetParam()` puts in the victim's place.
class SwappedEntries : public testing::TestWithParam<Swapped> {};

TEST_P(SwappedEntries, WhatIsPutInAFilesPlaceIsNeverOpened) {
  const Swapped swapped = GetParam();
  if (swapped == Swapped::Device && geteuid() != 0) GTEST_SKIP() << "needs root: mknod";
  {
    for (const Opener opener :
         {Opener::FolderPass, Opener::NamesPass, Opener::FolderWorkers, Opener::NamesWorkers}) {
      SCOPED_TRACE(std::string(describe(swapped)) + ", opened by " + describe(opener));
      Swap swap(swapped);
      const test::TempDir& dir = swap.dir();
      const Names names(dir);
      test::OpenWatch watch(dir.path());
      setRegularOpenCalls(&kSwappingCalls);
      // With workers asked for, from the pass's kStart-th file: the victim is opened by
      // whichever of them comes to it first, through the same open.
      const bool workers = opener == Opener::FolderWorkers || opener == Opener::NamesWorkers;
      passReadAhead().setMode(workers ? ReadAheadMode::Always : ReadAheadMode::Never);
      if (opener == Opener::FolderPass || opener == Opener::FolderWorkers) {
        test::CurrentDirectory inside(dir.path());
        scanFolder(dir.path().c_str());
      } else {
        runArguments(names.count(), names.names.data());
      }
      if (workers) {
        EXPECT_GT(passReadAhead().lastWorkers(), 0);
      }
      passReadAhead().setMode(ReadAheadMode::WhereItHelps);
      setRegularOpenCalls(nullptr);
      EXPECT_EQ(gSwaps.load(), 1) << "the victim was never opened";
      EXPECT_FALSE(swap.writerSawAnOpen());
      EXPECT_EQ(watch.opened().count(kVictim), 0u);
      // What stands at the name now is no file, and keeps its name.
      struct stat status;
      EXPECT_EQ(lstat((dir / kVictim).c_str(), &status), 0);
      EXPECT_FALSE(S_ISREG(status.st_mode));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Anyone, SwappedEntries,
                         testing::Values(Swapped::Fifo, Swapped::LinkToFifo));
INSTANTIATE_TEST_SUITE_P(AsRoot, SwappedEntries, testing::Values(Swapped::Device));

// A file shorter than a header is never read: its bytes would not be judged, and reading a
// pseudo file of no reported size can take what it holds from its other readers. With -a, whose
// read is longer, the same files are read, and no more.
class ShortFiles : public testing::TestWithParam<bool> {};

TEST_P(ShortFiles, AreOpenedButNeverRead) {
  std::optional<test::CommonTypesRecognised> recognised;
  if (GetParam()) recognised.emplace();
  test::TempDir dir;
  const struct {
    const char* name;
    std::size_t size;
    bool read;
  } cases[] = {
      {"empty.txt", 0, false}, {"ten.txt", 10, false},  {"short.txt", 31, false},
      {"whole.txt", 32, true}, {"some.txt", 100, true}, {"long.txt", 4096, true},
  };
  for (const auto& c : cases) {
    test::writeFile(dir.path() / c.name, test::headerOf(test::row("rar"), c.size));
  }
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_ACCESS), 0);
  for (const auto& c : cases) checkFile((dir / c.name).c_str());
  std::vector<std::string> read;
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0) read.emplace_back(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  for (const auto& c : cases) {
    const std::string name = c.name;
    const std::string renamed = name.substr(0, name.find('.')) + ".rar";
    const bool wasRead = std::find(read.begin(), read.end(), name) != read.end();
    EXPECT_EQ(wasRead, c.read) << c.name;
    EXPECT_EQ(test::fs::exists(dir.path() / renamed), c.read) << c.name;  // judged when read
  }
}

INSTANTIATE_TEST_SUITE_P(FourAndCommonTypes, ShortFiles, testing::Bool(), [](const auto& info) {
  return info.param ? std::string("WithA") : std::string("Four");
});

}  // namespace
}  // namespace dovrin::platform
