// The read-ahead of the native program: it changes nothing a run does; its workers' reads are
// the pass's, so each file it leaves alone is opened once; they open only what the pass would
// open, only regular files; it starts where it helps, as many workers as the descriptors and
// the processors allow; the pass loses no file when descriptors run short; and the workers are
// gone when the pass ends.
#include "runs/read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "programs/posix/rename_report.h"
#include "repair/repair.h"
#include "runs/runs.h"
#include "support/entries_posix.h"
#include "support/test_support.h"

extern char** environ;

namespace dovrin {
// Outcomes as their names in a failure's message.
void PrintTo(RepairOutcome outcome, std::ostream* out) {
  *out << (outcome == RepairOutcome::Renamed   ? "Renamed"
           : outcome == RepairOutcome::Skipped ? "Skipped"
                                               : "Unchanged");
}
}  // namespace dovrin

namespace dovrin {
namespace {

using namespace platform;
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
  explicit Arguments(std::vector<std::string> given) : paths(std::move(given)) {
    for (const std::string& path : paths) names.push_back(path.c_str());
  }
  int count() const { return static_cast<int>(names.size()); }

  std::vector<std::string> paths;
  std::vector<const char*> names;
};

// The surroundings the decision sees, as a test sets them: a local file system, one processor
// and plenty of handles unless it says otherwise; the probe finds the first `uncached` files it
// looks at not in the cache, those after in it, or where `untold`, cannot tell.
struct Answers {
  static inline bool remote = false;
  static inline int processors = 1;
  static inline int free = 1000;
  static inline int uncached = 0;
  static inline bool untold = false;
  static inline int probed = 0;

  static bool servedRemotely(const char*) { return remote; }
  static int processorCount() { return processors; }
  static int freeCount() { return free; }
  static int cached(const char*, std::uint32_t) {
    if (probed++ < uncached) return untold ? -1 : 0;
    return 1;
  }
  static void reset() {
    remote = untold = false;
    processors = 1;
    free = 1000;
    uncached = probed = 0;
  }
};
constexpr PassSurroundings kAnswered = {Answers::servedRemotely, Answers::processorCount,
                                        Answers::freeCount, Answers::cached};

// The pass's read-ahead set up for one test, and as it was again afterwards.
class PassMode {
 public:
  explicit PassMode(ReadAheadMode mode, const PassSurroundings* surroundings = &kAnswered) {
    passReadAhead().setMode(mode);
    passReadAhead().setSurroundings(surroundings);
  }
  ~PassMode() {
    passReadAhead().setMode(ReadAheadMode::WhereItHelps);
    passReadAhead().setSurroundings(nullptr);
    Answers::reset();
  }
  PassMode(const PassMode&) = delete;
  PassMode& operator=(const PassMode&) = delete;
};

enum class Pass { Folder, Names };

const char* describe(Pass pass) {
  return pass == Pass::Folder ? "the folder pass" : "the command-line pass";
}

// Runs one pass in-process over `folder` (the current directory meanwhile).
void runPass(Pass pass, const test::fs::path& folder) {
  test::CurrentDirectory inside(folder);
  if (pass == Pass::Folder) {
    scanFolder(folder.c_str());
  } else {
    const Arguments arguments(folder);
    runArguments(arguments.count(), arguments.names.data());
  }
}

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
// the folder on its command line; with `--folder` when told. Under `descriptors` descriptors
// at most (prlimit --nofile), when given, with nothing open but standard input and output.
enum class ProgramRun { Asked, FolderOption, Names };

int runProgram(const test::fs::path& folder, ProgramRun run, const char* readAhead,
               const test::fs::path& home, int descriptors = 0) {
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
  if (readAhead != nullptr) environment.push_back(std::string("DOVRIN_READ_AHEAD=") + readAhead);

  std::vector<std::string> arguments;
  if (descriptors > 0) {
    arguments = {"/usr/bin/prlimit",
                 "--nofile=" + std::to_string(descriptors) + ":" + std::to_string(descriptors),
                 "--"};
  }
  arguments.push_back(program);
  if (run == ProgramRun::FolderOption) {
    arguments.push_back("--folder");
    arguments.push_back(folder.string());
  } else if (run == ProgramRun::Names) {
    arguments.push_back("--");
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
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t child;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReadAhead, ARunEndsTheSameWithAndWithoutIt) {
  for (const ProgramRun run : {ProgramRun::Asked, ProgramRun::Names}) {
    test::TempDir home, on, off;
    makeMixedFolder(on.path());
    makeMixedFolder(off.path());
    const std::vector<std::string> order = listingOrder(on.path());
    // The same names written the same way list alike; where they did not, the runs could
    // rightly differ in which of a pair came first.
    ASSERT_EQ(order, listingOrder(off.path()));
    const Listing before = test::listing(on.path());

    ASSERT_EQ(runProgram(on.path(), run, "1", home.path()), 0);
    ASSERT_EQ(runProgram(off.path(), run, "0", home.path()), 0);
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

// ---- The workers' read is the pass's read --------------------------------------------------

// A folder larger than the workers' window, its files named right: each is opened once, by a
// worker or by the pass, never by both; nothing is renamed. Read ahead of as asked, and as a
// share is (from the first file, without a probe).
TEST(ReadAheadHandsOn, EachFileIsOpenedOnceByAWorkerOrByThePass) {
  constexpr int kFiles = 3 * static_cast<int>(ReadAhead::kWindow);
  test::TempDir folder;
  for (int i = 0; i < kFiles; ++i) {
    test::writeFile(folder.path() / ("f" + std::to_string(i) + ".zip"),
                    test::headerOf(test::row("zip"), 40));
  }
  const Listing before = test::listing(folder.path());
  const struct {
    const char* what;
    ReadAheadMode mode;
    bool remote;
  } cases[] = {
      {"asked to read ahead", ReadAheadMode::Always, false},
      {"on a share", ReadAheadMode::WhereItHelps, true},
  };
  for (const Pass pass : {Pass::Folder, Pass::Names}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(describe(pass)) + ", " + c.what);
      const PassMode mode(c.mode);
      Answers::remote = c.remote;
      const std::uint32_t starts = passReadAhead().starts();
      OpenWatch watch(folder.path(), true);
      runPass(pass, folder.path());
      EXPECT_EQ(passReadAhead().starts(), starts + 1);
      const std::map<std::string, int> opened = watch.opened();
      EXPECT_EQ(opened.size(), static_cast<std::size_t>(kFiles));
      for (const auto& [name, count] : opened) EXPECT_EQ(count, 1) << name;
      EXPECT_EQ(test::listing(folder.path()), before);
      EXPECT_EQ(passReadAhead().workers(), 0);
    }
  }
}

// The command-line pass opens the path it formed: "sub/link/../f.txt" is elsewhere/f.txt, the
// ".." taken as the kernel takes it, after the link, to its target's parent; a formed path
// that took ".." from the text would be sub/f.txt. The workers open what the pass opens, so
// the files in sub are never opened. A name with wildcards the workers leave to the pass,
// which alone can resolve it in turn.
TEST(ReadAheadPaths, TheWorkersOpenOnlyWhatThePassOpens) {
  constexpr int kFiles = 400;
  test::TempDir base;
  const test::fs::path sub = base.path() / "sub";
  const test::fs::path elsewhere = base.path() / "elsewhere";
  test::fs::create_directories(sub);
  test::fs::create_directories(elsewhere / "far");
  test::fs::create_symlink("../elsewhere/far", sub / "link");
  std::vector<std::string> tokens;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    test::writeFile(sub / name, test::headerOf(test::row("rar"), 40));
    test::writeFile(elsewhere / name, test::headerOf(test::row("rar"), 40));
    tokens.push_back("sub/link/../" + name);
  }
  for (const char* name : {"w1.txt", "w2.txt"}) {
    test::writeFile(sub / name, test::headerOf(test::row("zip"), 40));
    test::writeFile(elsewhere / name, test::headerOf(test::row("zip"), 40));
  }
  tokens.insert(tokens.begin() + 200, "sub/link/../w?.txt");
  tokens.push_back("sub/link/../w?.txt");
  const Listing subBefore = test::listing(sub);
  const Arguments arguments(tokens);
  const PassMode always(ReadAheadMode::Always);
  OpenWatch inSub(sub, true), inElsewhere(elsewhere, true), inFar(elsewhere / "far", true);
  {
    test::CurrentDirectory inside(base.path());
    runArguments(arguments.count(), arguments.names.data());
  }
  EXPECT_TRUE(inSub.opened().empty());
  EXPECT_TRUE(inFar.opened().empty());
  const std::map<std::string, int> opened = inElsewhere.opened();
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    // The pass's own read before it renames, and a worker's before that where one came first.
    const int opens = opened.count(name) ? opened.at(name) : 0;
    EXPECT_TRUE(opens == 1 || opens == 2) << name << ": " << opens;
    EXPECT_TRUE(test::fs::exists(elsewhere / ("f" + std::to_string(i) + ".rar"))) << name;
  }
  // Each pattern stood for the first match when its turn came: w1.txt, then w2.txt.
  EXPECT_TRUE(test::fs::exists(elsewhere / "w1.zip"));
  EXPECT_TRUE(test::fs::exists(elsewhere / "w2.zip"));
  EXPECT_EQ(test::listing(sub), subBefore);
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

  // Each regular file opened, by the read-ahead or the pass; nothing else ever.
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

// The passes themselves, asked to read ahead: it starts, opens only files, and its workers
// are gone when the pass returns.
TEST_F(NotFiles, APassThatReadsAheadOpensOnlyFiles) {
  const PassMode always(ReadAheadMode::Always);
  for (const Pass pass : {Pass::Folder, Pass::Names}) {
    SCOPED_TRACE(describe(pass));
    const std::uint32_t starts = passReadAhead().starts();
    OpenWatch watch(dir_.path());
    runPass(pass, dir_.path());
    expectOnlyFilesOpened(watch.opened());
    EXPECT_EQ(passReadAhead().starts(), starts + 1);
    EXPECT_EQ(passReadAhead().workers(), 0);
  }
  // The watch would have seen an open of the FIFO.
  OpenWatch watch(dir_.path());
  const int reader = open((dir_ / "fifo.txt").c_str(), O_RDONLY | O_NONBLOCK);
  close(reader);
  EXPECT_EQ(watch.opened().count("fifo.txt"), 1u);
}

// A pass that ends before its listing does leaves no worker behind. The folder outgrows the
// window, so the workers are still there, waiting for the pass, when it ends.
TEST_F(NotFiles, TheWorkersAreGoneWhenAPassEndsEarly) {
  for (std::uint32_t i = 0; i < ReadAhead::kWindow + ReadAhead::kStart; ++i) {
    test::writeFile(dir_.path() / ("more" + std::to_string(i)), "");
  }
  const PassMode always(ReadAheadMode::Always);
  test::CurrentDirectory inside(dir_.path());
  FindData entry;
  const FindHandle search = FindFirstFileA("*", &entry);
  ASSERT_NE(search, nullptr);
  ReadAhead& pass = passReadAhead();
  pass.beginFolder(search, &entry, [](const FindData&) { return true; });
  const char* name;
  const HeaderRead* early;
  for (std::uint32_t i = 0; i < ReadAhead::kStart + 10; ++i) {
    ASSERT_TRUE(pass.nextEntry(&name, &early));
  }
  EXPECT_GT(pass.workers(), 0);
  pass.end();
  EXPECT_EQ(pass.workers(), 0);
  FindClose(search);
}

// ---- It starts where it helps ---------------------------------------------------------------

TEST(ReadAheadDecision, WorkersForWhatThePassFound) {
  constexpr std::uint32_t kMany = ReadAhead::kCachedFiles;
  constexpr ReadAheadMode kHelps = ReadAheadMode::WhereItHelps;
  const struct {
    const char* what;
    PassFacts facts;
    int workers;
  } cases[] = {
      {"a share", {kHelps, true, false, 1, 0, 1000}, ReadAhead::kWorkers},
      {"a cold disk", {kHelps, false, true, 1, 0, 1000}, ReadAhead::kWorkers},
      {"a cached folder on one core", {kHelps, false, false, 1, kMany, 1000}, 0},
      {"a cached folder on two cores", {kHelps, false, false, 2, kMany, 1000}, 2},
      {"a cached folder on many cores",
       {kHelps, false, false, 64, kMany, 1000},
       ReadAhead::kCachedWorkers},
      {"a cached folder on three cores", {kHelps, false, false, 3, kMany, 1000}, 3},
      {"a small cached folder", {kHelps, false, false, 8, kMany - 1, 1000}, 0},
      {"asked to", {ReadAheadMode::Always, false, false, 1, 0, 1000}, ReadAhead::kWorkers},
      {"asked not to", {ReadAheadMode::Never, true, true, 8, kMany, 1000}, 0},
      // Two descriptors a worker; four kept for the pass.
      {"a share, 14 descriptors free", {kHelps, true, false, 1, 0, 14}, 5},
      {"a share, 6 descriptors free", {kHelps, true, false, 1, 0, 6}, 1},
      {"a share, 5 descriptors free", {kHelps, true, false, 1, 0, 5}, 0},
      {"a share, none free", {kHelps, true, false, 1, 0, 0}, 0},
      {"a cached folder, 8 descriptors free", {kHelps, false, false, 8, kMany, 8}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAhead::workersFor(c.facts), c.workers) << c.what;
}

// The passes decide from what they find: on a share from their first file and without a look
// at the cache; elsewhere at their kStart-th file, from the probe's answers, the files ahead
// and the cores; with as many workers as the descriptors allow.
TEST(ReadAheadDecision, APassStartsWhereItHelps) {
  const int all = static_cast<int>(ReadAhead::kProbeFiles);
  const int cold = static_cast<int>(ReadAhead::kColdFiles);
  constexpr ReadAheadMode kHelps = ReadAheadMode::WhereItHelps;
  constexpr bool kShare = true, kLocal = false;
  // untold: the probe's answers, not "not in the cache" but "cannot tell".
  const struct Case {
    const char* what;
    int files;
    ReadAheadMode mode;
    bool remote;
    int uncached;
    bool untold;
    int processors, free;
    int workers;  // 0: not started
    bool probes;
  } cases[] = {
      {"a share, ten files", 10, kHelps, kShare, 0, false, 1, 1000, ReadAhead::kWorkers, false},
      {"a share, many files", 300, kHelps, kShare, 0, false, 1, 1000, ReadAhead::kWorkers, false},
      {"a share, asked not to", 300, ReadAheadMode::Never, kShare, 0, false, 1, 1000, 0, false},
      {"a share, handles short", 300, kHelps, kShare, 0, false, 1, 10, 3, false},
      {"every file ahead uncached", 300, kHelps, kLocal, all, false, 1, 1000, ReadAhead::kWorkers,
       true},
      {"just enough uncached", 300, kHelps, kLocal, cold, false, 1, 1000, ReadAhead::kWorkers,
       true},
      {"one too few uncached", 300, kHelps, kLocal, cold - 1, false, 1, 1000, 0, true},
      {"all in the cache", 300, kHelps, kLocal, 0, false, 1, 1000, 0, true},
      {"the file system cannot tell", 300, kHelps, kLocal, all, true, 1, 1000, 0, true},
      {"cached, many files, four processors", 600, kHelps, kLocal, 0, false, 4, 1000, 4, true},
      {"cached, many files, one processor", 600, kHelps, kLocal, 0, false, 1, 1000, 0, true},
      {"cached, too few files ahead, four processors", 300, kHelps, kLocal, 0, false, 4, 1000, 0,
       true},
      {"asked to, whatever the cache", 300, ReadAheadMode::Always, kLocal, 0, false, 1, 1000,
       ReadAhead::kWorkers, false},
      {"asked not to", 300, ReadAheadMode::Never, kLocal, all, false, 1, 1000, 0, false},
      {"a short pass", static_cast<int>(ReadAhead::kStart) - 1, kHelps, kLocal, all, false, 8, 1000,
       0, false},
  };
  std::map<int, std::unique_ptr<test::TempDir>> folders;
  for (const Case& c : cases) {
    if (folders.count(c.files) != 0) continue;
    auto folder = std::make_unique<test::TempDir>();
    for (int i = 0; i < c.files; ++i) {
      test::writeFile(folder->path() / ("f" + std::to_string(i) + ".dat"), std::string(64, 'x'));
    }
    folders[c.files] = std::move(folder);
  }
  for (const Pass pass : {Pass::Folder, Pass::Names}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(describe(pass)) + ", " + c.what);
      const PassMode mode(c.mode);
      Answers::remote = c.remote;
      Answers::uncached = c.uncached;
      Answers::untold = c.untold;
      Answers::processors = c.processors;
      Answers::free = c.free;
      const std::uint32_t starts = passReadAhead().starts();
      runPass(pass, folders.at(c.files)->path());
      EXPECT_EQ(passReadAhead().starts(), starts + (c.workers > 0 ? 1 : 0));
      if (c.workers > 0) {
        EXPECT_EQ(passReadAhead().lastWorkers(), c.workers);
      }
      // Files it cannot tell of are not counted: it looks further.
      if (c.probes) {
        EXPECT_GE(Answers::probed, all);
      } else {
        EXPECT_EQ(Answers::probed, 0);
      }
      EXPECT_EQ(passReadAhead().workers(), 0);
    }
  }
}

// ---- Descriptors ----------------------------------------------------------------------------

// The program under prlimit with only a few descriptors free when its pass begins: every file
// is repaired, with the read-ahead asked for and left to decide. (Free at the pass: the limit
// less standard input and output, /proc/self/fd, and the folder pass's listing.)
TEST(ReadAheadDescriptors, EveryFileIsRepairedWithFewDescriptorsFree) {
  constexpr int kFiles = 2000;
  test::TempDir corpus;
  for (int i = 0; i < kFiles; ++i) {
    test::writeFile(corpus.path() / ("f" + std::to_string(i) + ".txt"),
                    test::headerOf(test::row("rar"), 40));
  }
  for (const ProgramRun run : {ProgramRun::FolderOption, ProgramRun::Names}) {
    const int held = run == ProgramRun::Names ? 4 : 5;
    for (const int free : {2, 3, 5, 8, 14, 20, 40}) {
      for (const char* readAhead : {"1", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(std::string(run == ProgramRun::Names ? "names, " : "folder, ") +
                     std::to_string(free) +
                     " free, DOVRIN_READ_AHEAD=" + (readAhead != nullptr ? readAhead : "(unset)"));
        test::TempDir home, folder;
        for (int i = 0; i < kFiles; ++i) {
          test::fs::copy_file(corpus.path() / ("f" + std::to_string(i) + ".txt"),
                              folder.path() / ("f" + std::to_string(i) + ".txt"));
        }
        ASSERT_EQ(runProgram(folder.path(), run, readAhead, home.path(), held + free), 0);
        int repaired = 0;
        for (int i = 0; i < kFiles; ++i) {
          repaired += test::fs::exists(folder.path() / ("f" + std::to_string(i) + ".rar")) ? 1 : 0;
        }
        EXPECT_EQ(repaired, kFiles);
      }
    }
  }
}

}  // namespace
}  // namespace dovrin
