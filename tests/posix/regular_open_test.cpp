// The open that opens only regular files, in each of its three ways: openat2 with
// OPENAT2_REGULAR where the kernel has it, the look at a handle and the open through
// /proc/self/fd, and without /proc the look at the name. The kernel's answers are injected:
// an openat2 that knows the flag (emulated), one that refuses it, a /proc that is missing and
// one whose open fails for a moment. And the count of descriptors still free.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/files.h"
#include "support/entries_posix.h"
#include "support/test_support.h"

namespace dovrin::platform {
namespace {

constexpr std::uint64_t kOnlyRegular = std::uint64_t{1} << 32;  // OPENAT2_REGULAR

// What the injected calls answer, and what they were asked.
struct Kernel {
  static inline int openat2Error = 0;  // 0: openat2 knows OPENAT2_REGULAR
  static inline int openat2Calls = 0;
  static inline std::uint64_t openat2Flags = 0;
  static inline std::vector<int> procErrors;  // the next opens of /proc/self/fd fail so
  static inline int procCalls = 0;

  // As a kernel with OPENAT2_REGULAR answers, or one without it, as the test says.
  static int openat2(int at, const char* path, std::uint64_t flags) {
    ++openat2Calls;
    openat2Flags = flags;
    if (openat2Error != 0) {
      errno = openat2Error;
      return -1;
    }
    return test::emulatedOpenat2(at, path, flags);
  }

  static int openProcFds() {
    ++procCalls;
    if (!procErrors.empty()) {
      errno = procErrors.front();
      procErrors.erase(procErrors.begin());
      return -1;
    }
    return open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
  }

  static void reset(int openat2Answer, std::vector<int> procAnswers) {
    openat2Error = openat2Answer;
    openat2Calls = 0;
    openat2Flags = 0;
    procErrors = std::move(procAnswers);
    procCalls = 0;
  }
};

constexpr RegularOpenCalls kInjected = {Kernel::openat2, Kernel::openProcFds};

// The injected calls for one test, and the system's again afterwards.
class Injected {
 public:
  Injected(int openat2Answer, std::vector<int> procAnswers) {
    Kernel::reset(openat2Answer, std::move(procAnswers));
    setRegularOpenCalls(&kInjected);
  }
  ~Injected() { setRegularOpenCalls(nullptr); }
  Injected(const Injected&) = delete;
  Injected& operator=(const Injected&) = delete;
};

// A folder of what an open meets: files, and what is none.
class Entries : public testing::Test {
 protected:
  void SetUp() override {
    test::writeFile(dir_.path() / "file.rar", test::headerOf(test::row("rar"), 40));
    test::writeFile(dir_.path() / "empty", "");
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    listener_ = test::listenAt(dir_ / "socket");
    ASSERT_GE(listener_, 0);
    test::fs::create_directory(dir_.path() / "folder");
    test::fs::create_symlink("file.rar", dir_.path() / "to-file");
    test::fs::create_symlink("fifo", dir_.path() / "to-fifo");
    test::fs::create_symlink("/dev/null", dir_.path() / "to-device");
    test::fs::create_symlink("missing", dir_.path() / "dangling");
    test::fs::create_symlink("loop", dir_.path() / "loop");
  }
  void TearDown() override { close(listener_); }

  test::TempDir dir_;
  int listener_ = -1;
};

enum class Way { OneCall, ThroughProc, AfterLooking };

const char* describe(Way way) {
  switch (way) {
    case Way::OneCall:
      return "openat2 with OPENAT2_REGULAR";
    case Way::ThroughProc:
      return "through /proc/self/fd";
    case Way::AfterLooking:
      return "without /proc";
  }
  return "";
}

TEST_F(Entries, OnlyRegularFilesAreOpenedWhicheverWayTheOpenGoes) {
  const struct {
    const char* name;
    bool opens;
    int error;  // of a refusal
    off_t size;
  } cases[] = {
      {"file.rar", true, 0, 40},
      {"empty", true, 0, 0},
      {"to-file", true, 0, 40},
      {"fifo", false, kNotRegularFile, 0},
      {"socket", false, kNotRegularFile, 0},
      {"folder", false, kNotRegularFile, 0},
      {"to-fifo", false, kNotRegularFile, 0},
      {"to-device", false, kNotRegularFile, 0},
      {"dangling", false, ENOENT, 0},
      {"loop", false, ELOOP, 0},
  };
  for (const Way way : {Way::OneCall, Way::ThroughProc, Way::AfterLooking}) {
    SCOPED_TRACE(describe(way));
    const Injected injected(way == Way::OneCall ? 0 : EINVAL, way == Way::AfterLooking
                                                                  ? std::vector<int>{ENOENT}
                                                                  : std::vector<int>{});
    const int folder = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    test::OpenWatch watch(dir_.path());
    for (const auto& c : cases) {
      FileFacts facts;
      errno = 0;
      const int file = openRegularFile(folder, c.name, &facts);
      const int error = errno;
      EXPECT_EQ(file >= 0, c.opens) << c.name;
      if (file >= 0) {
        EXPECT_EQ(facts.size, c.size) << c.name;
        EXPECT_TRUE(facts.known) << c.name;
        close(file);
      } else {
        EXPECT_EQ(error, c.error) << c.name;
      }
      const RegularOpen expected = way == Way::OneCall       ? RegularOpen::OneCall
                                   : way == Way::ThroughProc ? RegularOpen::ThroughProc
                                                             : RegularOpen::AfterLooking;
      EXPECT_EQ(lastRegularOpen(), expected) << c.name;
    }
    close(folder);
    // What is no file was never opened, not even the FIFO, whose open would wake a writer.
    // (The watch names a file opened through a link by the file's own name.)
    EXPECT_EQ(watch.openedNames(), (std::set<std::string>{"file.rar", "empty"}));
    if (way == Way::OneCall) {
      EXPECT_EQ(Kernel::openat2Flags & kOnlyRegular, kOnlyRegular);
      EXPECT_EQ(Kernel::openat2Flags & 0xFFFFFFFFu,
                static_cast<std::uint64_t>(O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    }
  }
}

// A kernel before 7.2 refuses the flag (EINVAL), one before 5.6 the call (ENOSYS): asked once,
// the open then goes the other way for good. One that takes it is asked for every open.
TEST_F(Entries, TheOneCallOpenIsUsedWhereTheKernelHasIt) {
  const struct {
    const char* what;
    int answer;
    RegularOpen way;
    bool askedEachTime;
  } cases[] = {
      {"a kernel with OPENAT2_REGULAR", 0, RegularOpen::OneCall, true},
      {"a kernel without the flag", EINVAL, RegularOpen::ThroughProc, false},
      {"a kernel without openat2", ENOSYS, RegularOpen::ThroughProc, false},
  };
  constexpr int kOpens = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Injected injected(c.answer, {});
    for (int i = 0; i < kOpens; ++i) {
      const int file = openRegularFile(AT_FDCWD, (dir_ / "file.rar").c_str());
      ASSERT_GE(file, 0);
      close(file);
      EXPECT_EQ(lastRegularOpen(), c.way);
    }
    EXPECT_EQ(Kernel::openat2Calls, c.askedEachTime ? kOpens : 1);
  }
}

// /proc/self/fd missing is missing for good, and the open looks at the name; an open of it
// that failed for want of a descriptor or memory is no sign of that: the file's open fails with
// the same errno (the pass tries again), and the next open asks for /proc/self/fd again.
TEST_F(Entries, AFailedOpenOfProcIsToldApartFromItsAbsence) {
  const struct {
    int error;
    bool missing;
  } cases[] = {{ENOENT, true},  {ENOTDIR, true}, {EACCES, true},
               {EMFILE, false}, {ENFILE, false}, {ENOMEM, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    const Injected injected(EINVAL, {c.error});
    errno = 0;
    const int first = openRegularFile(AT_FDCWD, (dir_ / "file.rar").c_str());
    const int error = errno;
    if (c.missing) {
      ASSERT_GE(first, 0);
      EXPECT_EQ(lastRegularOpen(), RegularOpen::AfterLooking);
      close(first);
    } else {
      EXPECT_LT(first, 0);
      EXPECT_EQ(error, c.error);
    }
    const int second = openRegularFile(AT_FDCWD, (dir_ / "file.rar").c_str());
    ASSERT_GE(second, 0);
    close(second);
    EXPECT_EQ(lastRegularOpen(), c.missing ? RegularOpen::AfterLooking : RegularOpen::ThroughProc);
    EXPECT_EQ(Kernel::procCalls, c.missing ? 1 : 2);
  }
}

// Run in a mount namespace whose /proc is an empty tmpfs (the _without_proc test, as root):
// on a kernel without the one-call open (injected, so that a kernel with it decides the same),
// the open finds no /proc/self/fd and looks at the name.
TEST(WithoutProc, TheOpenLooksAtTheName) {
  if (access("/proc/self/fd", F_OK) == 0) {
    GTEST_SKIP() << "/proc is mounted: the case runs where it is not";
  }
  const Injected olderKernel(EINVAL, {});  // the system's own open of /proc/self/fd
  test::TempDir dir;
  test::writeFile(dir.path() / "file.rar", test::headerOf(test::row("rar"), 40));
  const int file = openRegularFile(AT_FDCWD, (dir / "file.rar").c_str());
  ASSERT_GE(file, 0);
  close(file);
  EXPECT_EQ(lastRegularOpen(), RegularOpen::AfterLooking);
  EXPECT_GT(freeDescriptors(), 0);
}

// RLIMIT_NOFILE less what the process holds, with /proc (listing /proc/self/fd) or without
// (asking each descriptor).
TEST(FreeDescriptors, AreTheLimitLessThoseHeld) {
  const int before = freeDescriptors();
  std::vector<int> held;
  for (int i = 0; i < 7; ++i) held.push_back(dup(0));
  EXPECT_EQ(freeDescriptors(), before - 7);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // A limit just above what is held: the highest held descriptor below it.
  int highest = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) highest = fd;
  }
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(highest + 1 + 10);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const int tightFree = freeDescriptors();
  int open = 0;
  for (int fd = 0; fd <= highest; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++open;
  }
  EXPECT_EQ(tightFree, highest + 1 + 10 - open);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  for (const int fd : held) close(fd);
  EXPECT_EQ(freeDescriptors(), before);
}

}  // namespace
}  // namespace dovrin::platform
