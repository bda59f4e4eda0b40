// The read-ahead of the native program: it changes nothing a run does, opens only regular
// files, starts where the probe finds the cache cold, and is gone when the pass ends.
#include "platform/posix/read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runs/runs.h"
#include "support/entries_posix.h"
#include "support/test_support.h"

extern char** environ;

namespace dovrin::platform {
namespace {

using test::listenAt;
using test::Listing;
using test::OpenWatch;

// The names of `folder` in the order its listing gives them.
std::vector<std::string> listingOrder(const test::fs::path& folder) {
  std::vector<std::string> names;
  DIR* directory = opendir(folder.c_str());
  while (const dirent* entry = readdir(directory)) names.emplace_back(entry->d_name);
  closedir(directory);
  return names;
}

// Every name of `folder` but "." and "..", as paths, in listing order, and the pointers to
// them that a command line gives.
struct Arguments {
  explicit Arguments(const test::fs::path& folder) {
    for (const std::string& name : listingOrder(folder)) {
      if (name != "." && name != "..") paths.push_back((folder / name).string());
    }
    for (const std::string& path : paths) names.push_back(path.c_str());
  }
  int count() const { return static_cast<int>(names.size()); }

  std::vector<std::string> paths;
  std::vector<const char*> names;
};

// The pass's read-ahead set up for one test, and as it was again afterwards.
class PassMode {
 public:
  explicit PassMode(ReadAheadMode mode, CacheProbe::Read read = CacheProbe::readCached) {
    passReadAhead().setMode(mode);
    passReadAhead().setProbeRead(read);
  }
  ~PassMode() {
    passReadAhead().setMode(ReadAheadMode::WhenCold);
    passReadAhead().setProbeRead(CacheProbe::readCached);
  }
  PassMode(const PassMode&) = delete;
  PassMode& operator=(const PassMode&) = delete;
};

// ---- A run ends the same with and without it --------------------------------------------

// A download folder of a few thousand files of every sort the rules tell apart, the same for
// the same seed: each file's bytes name it, so a listing shows which file got which name.
// Pairs that want one new name ("pair17x.txt" and "pair17x.dat", both RAR) and files whose new
// name is taken already test who wins.
constexpr int kMixedFiles = 3000;
constexpr int kPairs = 200;

void makeMixedFolder(const test::fs::path& folder) {
  const char* const kinds[] = {"rar", "zip", "lzh", "mp3"};
  const char* const extensions[] = {"txt", "dat",      "rar",  "zip",        "lzh", "mp3",
                                    "r01", "GetRight", "docx", "crdownload", "001", ""};
  unsigned state = 12345;
  auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 8; };
  for (int i = 0; i < kMixedFiles; ++i) {
    const std::string name = "file" + std::to_string(i);
    const char* extension = extensions[next() % std::size(extensions)];
    const std::string full = extension[0] != '\0' ? name + "." + extension : name;
    std::string bytes;
    switch (next() % 6) {
      case 4:
        bytes = "short " + full;  // under 32 bytes: never a type
        break;
      case 5:
        bytes = std::string(40, 'x') + full;  // plain data
        break;
      default:
        bytes = test::headerOf(test::row(kinds[next() % 4]), 32) + full;
    }
    test::writeFile(folder / full, bytes);
  }
  for (int i = 0; i < kPairs; ++i) {
    const std::string stem = "pair" + std::to_string(i) + "x";
    for (const char* extension : {".txt", ".dat"}) {
      test::writeFile(folder / (stem + extension),
                      test::headerOf(test::row("rar"), 32) + stem + extension);
    }
    test::writeFile(folder / ("taken" + std::to_string(i) + ".bin"),
                    test::headerOf(test::row("zip"), 32) + "moves nowhere");
    test::writeFile(folder / ("taken" + std::to_string(i) + ".zip"), "precious");
  }
  test::fs::create_directory(folder / "sub.rar");
  test::writeFile(folder / "sub.rar" / "inside.txt", test::headerOf(test::row("rar"), 32));
  test::writeFile(folder / ".hidden.txt", test::headerOf(test::row("rar"), 32));
  test::writeFile(folder / "linked.dat", test::headerOf(test::row("mp3"), 32) + "linked");
  test::fs::create_symlink("linked.dat", folder / "link.txt");
}

// Runs the program in `folder` with DOVRIN_READ_AHEAD set to `readAhead`: the folder pass,
// which asks for its folder on standard input when there is no display, or with every name of
// the folder on its command line.
enum class Pass { Folder, Names };

int runProgram(const test::fs::path& folder, Pass pass, const char* readAhead,
               const test::fs::path& home) {
  const char* program = std::getenv("DOVRIN_PROGRAM");
  if (program == nullptr) return -1;
  std::vector<std::string> environment;
  auto replaced = [](const std::string& variable) {
    for (const char* name :
         {"DISPLAY=", "WAYLAND_DISPLAY=", "HOME=", "XDG_CONFIG_HOME=", "DOVRIN_READ_AHEAD="}) {
      if (variable.rfind(name, 0) == 0) return true;
    }
    return false;
  };
  for (char** at = environ; *at != nullptr; ++at) {
    if (!replaced(*at)) environment.emplace_back(*at);
  }
  environment.push_back("HOME=" + home.string());
  environment.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  environment.push_back(std::string("DOVRIN_READ_AHEAD=") + readAhead);

  std::vector<std::string> arguments{program};
  if (pass == Pass::Names) {
    for (const std::string& name : listingOrder(folder)) {
      if (name != "." && name != "..") arguments.push_back(name);
    }
  }
  std::vector<char*> argv, envp;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  for (std::string& variable : environment) envp.push_back(variable.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  // The folder on standard input, output to nowhere, run inside the folder.
  const test::fs::path answer = home / "answer";
  test::writeFile(answer, folder.string() + "\n");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, answer.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t child;
  const int spawned = posix_spawn(&child, program, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReadAhead, ARunEndsTheSameWithAndWithoutIt) {
  for (const Pass pass : {Pass::Folder, Pass::Names}) {
    test::TempDir home, on, off;
    makeMixedFolder(on.path());
    makeMixedFolder(off.path());
    const std::vector<std::string> order = listingOrder(on.path());
    // The same names written the same way list alike; where they did not, the runs could
    // rightly differ in which of a pair came first.
    ASSERT_EQ(order, listingOrder(off.path()));
    const Listing before = test::listing(on.path());

    ASSERT_EQ(runProgram(on.path(), pass, "1", home.path()), 0);
    ASSERT_EQ(runProgram(off.path(), pass, "0", home.path()), 0);
    const Listing after = test::listing(on.path());
    EXPECT_EQ(after, test::listing(off.path()));
    EXPECT_NE(after, before);  // the folder holds work to do

    // Of a pair, the first listed took the name; the other kept its own.
    for (int i = 0; i < kPairs; ++i) {
      const std::string stem = "pair" + std::to_string(i) + "x";
      std::string first, second;
      for (const std::string& name : order) {
        if (name == stem + ".txt" || name == stem + ".dat") (first.empty() ? first : second) = name;
      }
      ASSERT_FALSE(second.empty()) << stem;
      ASSERT_EQ(after.count(stem + ".rar"), 1u) << stem;
      EXPECT_EQ(after.at(stem + ".rar").substr(32), first) << stem;
      EXPECT_EQ(after.count(first), 0u) << stem;
      EXPECT_EQ(after.count(second), 1u) << stem;
      EXPECT_EQ(after.at("taken" + std::to_string(i) + ".zip"), "precious");
    }
  }
}

// ---- It opens nothing but files ---------------------------------------------------------

// A folder large enough to be read ahead, holding among its files what is not one: a FIFO
// with a writer waiting for a reader, a socket, a device node when run as root (the numbers
// of /dev/null), and links to them. The files are named right, so a pass leaves them as they
// are for the next.
class NotFiles : public testing::Test {
 protected:
  static constexpr int kFiles = 1000;

  void SetUp() override {
    for (int i = 0; i < kFiles; ++i) {
      test::writeFile(dir_.path() / ("f" + std::to_string(i) + ".zip"),
                      test::headerOf(test::row("zip"), 32));
    }
    ASSERT_EQ(mkfifo((dir_ / "fifo.txt").c_str(), 0600), 0);
    listener_ = listenAt(dir_ / "socket.txt");
    ASSERT_GE(listener_, 0);
    if (geteuid() == 0) {
      ASSERT_EQ(mknod((dir_ / "device.txt").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    }
    for (const auto& [link, target] :
         {std::pair{"to-fifo.txt", "fifo.txt"}, std::pair{"to-device.txt", "device.txt"},
          std::pair{"to-socket.txt", "socket.txt"}, std::pair{"to-dev-null.txt", "/dev/null"},
          std::pair{"to-file.txt", "f0.zip"}}) {
      test::fs::create_symlink(target, dir_.path() / link);
    }
    // The writer reports when its open returns, which takes a reader's open.
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t parent = getpid();
    writer_ = fork();
    if (writer_ == 0) {
      // Not left waiting for ever by a test that stops early.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      const int fifo = open((dir_ / "fifo.txt").c_str(), O_WRONLY);
      if (write(report[1], "o", 1) != 1 || fifo < 0) _exit(1);
      _exit(0);
    }
    close(report[1]);
    report_ = report[0];
  }

  void TearDown() override {
    close(listener_);
    if (writer_ > 0) {
      // Our own open releases the writer, if nothing else did.
      const int reader = open((dir_ / "fifo.txt").c_str(), O_RDONLY | O_NONBLOCK);
      waitpid(writer_, nullptr, 0);
      close(reader);
    }
    close(report_);
  }

  bool writerSawAnOpen() const {
    pollfd ready{report_, POLLIN, 0};
    return poll(&ready, 1, 0) == 1;
  }

  // Each regular file opened at least once, by the read-ahead or the pass; nothing else ever.
  // (inotify folds an open into the one before it when nothing came between.)
  void expectOnlyFilesOpened(const std::map<std::string, int>& opened) {
    for (const char* name : {"fifo.txt", "socket.txt", "device.txt", "to-fifo.txt", "to-device.txt",
                             "to-socket.txt", "to-dev-null.txt"}) {
      EXPECT_EQ(opened.count(name), 0u) << name;
    }
    EXPECT_FALSE(writerSawAnOpen());
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_EQ(opened.count("f" + std::to_string(i) + ".zip"), 1u) << i;
    }
  }

  test::TempDir dir_;
  int listener_ = -1;
  int report_ = -1;
  pid_t writer_ = -1;
};

TEST_F(NotFiles, TheWorkersOpenEveryFileAndNothingElse) {
  const auto readAhead = std::make_unique<ReadAhead>();
  {
    OpenWatch watch(dir_.path());
    const int folder = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // No pass to follow: a window as large as the folder, and the workers end at its end.
    ASSERT_TRUE(readAhead->startFolder(folder, "*.*", 0, 1u << 30));
    readAhead->join();
    close(folder);
    expectOnlyFilesOpened(watch.opened());
  }
  {
    // The same for names given as paths, as a command line gives them.
    OpenWatch watch(dir_.path());
    const Arguments arguments(dir_.path());
    ASSERT_TRUE(readAhead->startNames(arguments.count(), arguments.names.data(), 0, 1u << 30));
    readAhead->join();
    expectOnlyFilesOpened(watch.opened());
  }
  EXPECT_EQ(readAhead->workers(), 0);
  EXPECT_EQ(readAhead->starts(), 2u);

  // The watch would have seen an open of the FIFO.
  OpenWatch watch(dir_.path());
  const int reader = open((dir_ / "fifo.txt").c_str(), O_RDONLY | O_NONBLOCK);
  close(reader);
  EXPECT_EQ(watch.opened().count("fifo.txt"), 1u);
}

// The passes themselves, asked to read ahead: it starts, opens only files, and its workers
// are gone when the pass returns.
TEST_F(NotFiles, APassThatReadsAheadOpensOnlyFiles) {
  const PassMode always(ReadAheadMode::Always);
  for (const Pass pass : {Pass::Folder, Pass::Names}) {
    SCOPED_TRACE(pass == Pass::Folder ? "folder pass" : "command-line pass");
    const Arguments arguments(dir_.path());
    const std::uint32_t starts = passReadAhead().starts();
    OpenWatch watch(dir_.path());
    if (pass == Pass::Folder) {
      test::CurrentDirectory inside(dir_.path());
      scanFolder(dir_.path().c_str());
    } else {
      runArguments(arguments.count(), arguments.names.data());
    }
    expectOnlyFilesOpened(watch.opened());
    EXPECT_EQ(passReadAhead().starts(), starts + 1);
    EXPECT_EQ(passReadAhead().workers(), 0);
  }
}

// A pass that ends before its listing does leaves no worker behind. The folder outgrows the
// window, so the workers are still there, waiting for the pass, when it ends.
TEST_F(NotFiles, TheWorkersAreGoneWhenAPassEndsEarly) {
  for (std::uint32_t i = 0; i < ReadAhead::kWindow + ReadAhead::kStart; ++i) {
    test::writeFile(dir_.path() / ("more" + std::to_string(i)), "");
  }
  const PassMode always(ReadAheadMode::Always);
  FindData entry;
  const FindHandle search = FindFirstFileA((dir_ / "*").c_str(), &entry);
  ASSERT_NE(search, nullptr);
  beginReadAhead(search);
  for (std::uint32_t i = 0; i < ReadAhead::kStart + 10; ++i) {
    advanceReadAhead(search);
    ASSERT_NE(FindNextFileA(search, &entry), 0);
  }
  EXPECT_GT(passReadAhead().workers(), 0);
  endReadAhead();
  EXPECT_EQ(passReadAhead().workers(), 0);
  FindClose(search);
}

// ---- It starts where the files ahead are not in the cache --------------------------------

// The probe's reads answer as a table says: the first `uncached` with `error`, the rest with
// the bytes asked for. Counted, so a test sees whether the probe looked at all.
struct ProbeAnswers {
  static inline int uncached = 0;
  static inline int error = 0;
  static inline int calls = 0;

  static ssize_t read(int, void*, std::size_t size) {
    if (calls++ < uncached) {
      errno = error;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }
  static void set(int count, int errorNumber) {
    uncached = count;
    error = errorNumber;
    calls = 0;
  }
};

TEST(ReadAheadDecision, StartsWhereTheProbeFindsTheFilesAheadUncached) {
  constexpr int kFiles = 300;
  test::TempDir folder;
  for (int i = 0; i < kFiles; ++i) {
    test::writeFile(folder.path() / ("f" + std::to_string(i) + ".dat"), std::string(64, 'x'));
  }
  const Arguments arguments(folder.path());
  const int all = static_cast<int>(CacheProbe::kFiles);
  const int cold = static_cast<int>(CacheProbe::kColdFiles);
  struct Case {
    const char* what;
    ReadAheadMode mode;
    int uncached;
    int error;
    bool starts;
    bool probes;
  } const cases[] = {
      {"every file ahead uncached", ReadAheadMode::WhenCold, all, EAGAIN, true, true},
      {"just enough uncached", ReadAheadMode::WhenCold, cold, EAGAIN, true, true},
      {"one too few uncached", ReadAheadMode::WhenCold, cold - 1, EAGAIN, false, true},
      {"all in the cache", ReadAheadMode::WhenCold, 0, 0, false, true},
      {"the file system cannot tell", ReadAheadMode::WhenCold, all, EOPNOTSUPP, false, true},
      {"asked to, whatever the cache", ReadAheadMode::Always, 0, 0, true, false},
      {"asked not to", ReadAheadMode::Never, all, EAGAIN, false, false},
  };
  for (const Pass pass : {Pass::Folder, Pass::Names}) {
    for (const Case& test : cases) {
      SCOPED_TRACE(std::string(pass == Pass::Folder ? "folder pass, " : "command-line pass, ") +
                   test.what);
      ProbeAnswers::set(test.uncached, test.error);
      const PassMode mode(test.mode, ProbeAnswers::read);
      const std::uint32_t starts = passReadAhead().starts();
      if (pass == Pass::Folder) {
        test::CurrentDirectory inside(folder.path());
        scanFolder(folder.path().c_str());
      } else {
        runArguments(arguments.count(), arguments.names.data());
      }
      EXPECT_EQ(passReadAhead().starts(), starts + (test.starts ? 1 : 0));
      EXPECT_EQ(ProbeAnswers::calls, test.probes ? all : 0);
      EXPECT_EQ(passReadAhead().workers(), 0);
    }
  }
}

TEST(ReadAheadDecision, APassOfFewerFilesNeitherProbesNorStarts) {
  test::TempDir folder;
  for (std::uint32_t i = 0; i + 1 < ReadAhead::kStart; ++i) {
    test::writeFile(folder.path() / ("f" + std::to_string(i) + ".dat"), std::string(64, 'x'));
  }
  const Arguments arguments(folder.path());
  ProbeAnswers::set(static_cast<int>(CacheProbe::kFiles), EAGAIN);
  const PassMode mode(ReadAheadMode::WhenCold, ProbeAnswers::read);
  const std::uint32_t starts = passReadAhead().starts();
  {
    test::CurrentDirectory inside(folder.path());
    scanFolder(folder.path().c_str());
  }
  runArguments(arguments.count(), arguments.names.data());
  EXPECT_EQ(passReadAhead().starts(), starts);
  EXPECT_EQ(ProbeAnswers::calls, 0);
}

// ---- Its stop cannot hang ---------------------------------------------------------------

// A stop that comes while a worker stands between its check for a stop and its sleep: the
// worker must not then sleep on an epoch that no later wake changes, or the join never ends.
// The hook asks for the stop at exactly that point, from the worker itself; if the worker then
// goes to sleep on the epoch as it is after the stop, it would sleep for ever: the hook notes
// it and wakes it once, so the test ends either way.
struct StopWhileFull {
  int fullChecks = 0;
  bool sleptThroughStop = false;

  static void at(void* context, ReadAhead& readAhead, ReadAhead::SchedulePoint point,
                 std::uint32_t epoch) {
    auto& self = *static_cast<StopWhileFull*>(context);
    switch (point) {
      case ReadAhead::SchedulePoint::StopChecked:
        // The first check finds the window empty; the second, after one batch, full.
        if (++self.fullChecks == 2) readAhead.requestStop();
        break;
      case ReadAhead::SchedulePoint::Sleeping:
        if (readAhead.stopRequested() && epoch == readAhead.epoch() && !self.sleptThroughStop) {
          self.sleptThroughStop = true;
          readAhead.wake();
        }
        break;
    }
  }
};

TEST(ReadAheadStop, AStopJustBeforeAWorkerSleepsEndsIt) {
  std::vector<const char*> names(64, "/nonexistent/dovrin-read-ahead");
  const auto readAhead = std::make_unique<ReadAhead>();
  StopWhileFull schedule;
  readAhead->setScheduleHook(StopWhileFull::at, &schedule);
  // One worker and a window of one name: it takes one batch, then finds the window full.
  ASSERT_TRUE(readAhead->startNames(static_cast<int>(names.size()), names.data(), 0, 1, 1));
  readAhead->join();
  EXPECT_EQ(schedule.fullChecks, 2);
  EXPECT_FALSE(schedule.sleptThroughStop) << "the worker slept on the epoch the stop left";
  EXPECT_EQ(readAhead->workers(), 0);
}

}  // namespace
}  // namespace dovrin::platform
