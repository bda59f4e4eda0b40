// The kernel's own one-call open (openat2 with OPENAT2_REGULAR, Linux 7.2 on), unmocked: what
// is no regular file is refused without being opened, by the open itself and by the program
// over names and over a folder, and the run goes on to the file after it. Where the kernel has
// no such open, there is nothing of the kernel's to see, and the cases say so as they skip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/openat2.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/files.h"
#include "platform/posix/messages.h"
#include "support/entries_posix.h"
#include "support/test_support.h"

extern char** environ;

namespace dovrin::platform {
namespace {

constexpr std::uint64_t kOnlyRegular = std::uint64_t{1} << 32;  // OPENAT2_REGULAR

// Whether this kernel's openat2 takes OPENAT2_REGULAR, asked of a regular file.
bool kernelOpensOnlyRegular(const test::fs::path& file) {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | kOnlyRegular;
  const int opened =
      static_cast<int>(syscall(SYS_openat2, AT_FDCWD, file.c_str(), &how, sizeof how));
  if (opened < 0) return false;
  close(opened);
  return true;
}

constexpr char kNoOneCall[] =
    "this kernel has no OPENAT2_REGULAR (Linux 7.2 and later have it); the open's other ways "
    "are tested with injected answers";

// A folder of what an open must not open, and one RAR file listed and named after them. The
// FIFO has a writer waiting in its open, which an open for reading would wake.
class OneCallOpen : public testing::Test {
 protected:
  void SetUp() override {
    setRegularOpenCalls(nullptr);
    test::writeFile(dir_.path() / "z.txt", test::headerOf(test::row("rar"), 40));
    if (!kernelOpensOnlyRegular(dir_.path() / "z.txt")) GTEST_SKIP() << kNoOneCall;
    ASSERT_EQ(mkfifo((dir_ / "fifo.txt").c_str(), 0600), 0);
    writer_ = fork();
    ASSERT_GE(writer_, 0);
    if (writer_ == 0) {
      open((dir_ / "fifo.txt").c_str(), O_WRONLY);  // blocks until a reader opens
      _exit(0);
    }
    listener_ = test::listenAt(dir_ / "socket.txt");
    ASSERT_GE(listener_, 0);
    test::fs::create_directory(dir_.path() / "folder.txt");
    for (const char* target : {"fifo.txt", "socket.txt", "folder.txt"}) {
      test::fs::create_symlink(target, dir_.path() / (std::string("to-") + target));
    }
  }

  void TearDown() override {
    if (writer_ > 0) {
      kill(writer_, SIGKILL);
      waitpid(writer_, nullptr, 0);
    }
    if (listener_ >= 0) close(listener_);
  }

  // Adds a device node and a link to it (as root only).
  void addDevice() {
    ASSERT_EQ(mknod((dir_ / "device.txt").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);  // null
    test::fs::create_symlink("device.txt", dir_.path() / "to-device.txt");
    refused_.push_back("device.txt");
    refused_.push_back("to-device.txt");
  }

  // Every entry that is no regular file is refused in one call, unopened; z.txt is opened.
  void expectOnlyTheFileOpened() {
    test::OpenWatch watch(dir_.path());
    const int folder = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : refused_) {
      errno = 0;
      const int file = openRegularFile(folder, name.c_str());
      EXPECT_EQ(file, -1) << name;
      EXPECT_EQ(errno, kNotRegularFile) << name;
      EXPECT_EQ(lastRegularOpen(), RegularOpen::OneCall) << name;
      if (file >= 0) close(file);
    }
    const int file = openRegularFile(folder, "z.txt");
    EXPECT_GE(file, 0);
    EXPECT_EQ(lastRegularOpen(), RegularOpen::OneCall);
    if (file >= 0) close(file);
    close(folder);
    EXPECT_EQ(watch.openedNames(), std::set<std::string>{"z.txt"});
  }

  // The program over the entries, named (in order, z.txt last) or with --folder: what it
  // prints on each stream and its exit status.
  struct Run {
    int status = -1;
    std::string out, err;
  };
  Run runProgram(bool named, bool noAct) {
    Run run;
    const char* program = std::getenv("DOVRIN_PROGRAM");
    if (program == nullptr) return run;
    std::vector<std::string> arguments = {program, noAct ? "-nv" : "-v"};
    if (named) {
      arguments.push_back("--");
      for (const std::string& name : refused_) arguments.push_back(dir_ / name);
      arguments.push_back(dir_ / "z.txt");
    } else {
      arguments.push_back("--folder");
      arguments.push_back(dir_.path().string());
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const test::fs::path out = output_.path() / "out", err = output_.path() / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child;
    if (posix_spawn(&child, program, &actions, nullptr, argv.data(), environ) == 0) {
      waitpid(child, &run.status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = test::readFile(out);
    run.err = test::readFile(err);
    return run;
  }

  // Whether the program, run every way, passed over every entry unopened and renamed z.txt.
  void expectTheProgramGoesOn() {
    if (std::getenv("DOVRIN_PROGRAM") == nullptr) GTEST_SKIP() << "DOVRIN_PROGRAM is not set";
    for (const bool named : {true, false}) {
      for (const bool noAct : {true, false}) {
        SCOPED_TRACE(std::string(named ? "named" : "listed") + (noAct ? ", -n" : ""));
        test::OpenWatch watch(dir_.path());
        const Run run = runProgram(named, noAct);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("z.rar'"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(watch.openedNames(), std::set<std::string>{"z.txt"});
        EXPECT_EQ(test::fs::exists(dir_.path() / "z.rar"), !noAct);
        if (!noAct) test::fs::rename(dir_.path() / "z.rar", dir_.path() / "z.txt");
      }
    }
  }

  test::TempDir dir_, output_;
  pid_t writer_ = -1;
  int listener_ = -1;
  std::vector<std::string> refused_ = {"fifo.txt",    "socket.txt",    "folder.txt",
                                       "to-fifo.txt", "to-socket.txt", "to-folder.txt"};
};

TEST_F(OneCallOpen, RefusesWhatIsNoRegularFileUnopened) {
  expectOnlyTheFileOpened();
}

TEST_F(OneCallOpen, TheProgramPassesOverItAndGoesOn) {
  expectTheProgramGoesOn();
}

using OneCallOpenAsRoot = OneCallOpen;

TEST_F(OneCallOpenAsRoot, ADeviceNodeIsNeverOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a device node of the test's own (mknod)";
  addDevice();
  expectOnlyTheFileOpened();
  expectTheProgramGoesOn();
}

// The kernel's errno for it is newer than the C library, whose strerror calls it "Unknown
// error 134": what the user reads must say what it is.
TEST(NotRegularFile, IsToldInWordsAUserUnderstands) {
  const std::string told = describeError(kNotRegularFile);
  EXPECT_EQ(told.find("Unknown"), std::string::npos) << told;
  EXPECT_EQ(told.find("134"), std::string::npos) << told;
  EXPECT_STREQ(describeError(ENOENT), "No such file or directory");
}

}  // namespace
}  // namespace dovrin::platform
