// Renames that never replace, on file systems that lack RENAME_NOREPLACE or links: this test
// program puts shims over renameat2, renameat, linkat, unlinkat and fstatat, which answer as
// such a file system does when told to, fail one chosen call, or let another program act just
// before a chosen call. And the refusals the run foresees before it makes a second name,
// which must be the kernel's own, reason for reason.
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/renames.h"
#include "runs/read_ahead.h"
#include "runs/runs.h"
#include "support/test_support.h"

namespace {

// What the shims make of the calls while a test has them set; 0 answers as the system does.
std::atomic<int> gRenameFlagsAnswer{0};  // an errno for renameat2 with flags
std::atomic<int> gLinkAnswer{0};         // an errno for linkat
std::atomic<int> gLinks{0};              // linkat calls made

// One call the test picks out: the `nth` call of `call` whose first name is of `kind` ("old"
// ends in .txt, "new" in .rar, "aside" is the program's own name beside them; nullptr: any),
// or with `nth` 0, every such call. Where it
// comes, `before` runs first (another program acting at that very moment), and the call then
// fails with `error`, before it reaches the system, or after it did, as `made` says.
struct PickedCall {
  const char* call = nullptr;
  const char* kind = nullptr;
  int nth = 1;
  int error = 0;
  bool made = false;
  void (*before)() = nullptr;
};
PickedCall gPicked;
std::atomic<int> gSeen{0};
std::atomic<bool> gAsides{false};  // a name aside was asked for

const char* kindOf(const char* path) {
  const char* base = std::strrchr(path, '/');
  base = base != nullptr ? base + 1 : path;
  if (std::strncmp(base, ".dovrin-", 8) == 0) return "aside";
  const std::size_t length = std::strlen(base);
  if (length > 4 && std::strcmp(base + length - 4, ".txt") == 0) return "old";
  if (length > 4 && std::strcmp(base + length - 4, ".rar") == 0) return "new";
  return "other";
}

// Whether this call is the one picked; runs what is to come before it.
bool picked(const char* call, const char* path) {
  if (std::strcmp(kindOf(path), "aside") == 0) gAsides = true;
  if (gPicked.call == nullptr || std::strcmp(call, gPicked.call) != 0 ||
      (gPicked.kind != nullptr && std::strcmp(kindOf(path), gPicked.kind) != 0) ||
      (++gSeen != gPicked.nth && gPicked.nth != 0)) {
    return false;
  }
  if (gPicked.before != nullptr) gPicked.before();
  return true;
}

// The real call, or the picked one's failure.
template <typename Real>
int answer(bool isPicked, Real real) {
  if (isPicked && gPicked.error != 0 && !gPicked.made) {
    errno = gPicked.error;
    return -1;
  }
  const int result = real();
  if (isPicked && gPicked.error != 0) {
    errno = gPicked.error;
    return -1;
  }
  return result;
}

template <typename Call>
Call next(const char* name) {
  return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags) {
  if (flags != 0 && gRenameFlagsAnswer != 0) {
    errno = gRenameFlagsAnswer;
    return -1;
  }
  using Call = int (*)(int, const char*, int, const char*, unsigned int);
  static const auto real = next<Call>("renameat2");
  return answer(picked("renameat2", from),
                [&] { return real(fromFolder, from, toFolder, to, flags); });
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  using Call = int (*)(int, const char*, int, const char*);
  static const auto real = next<Call>("renameat");
  return answer(picked("renameat", from), [&] { return real(fromFolder, from, toFolder, to); });
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  ++gLinks;
  const bool isPicked = picked("linkat", from);
  if (gLinkAnswer != 0) {
    errno = gLinkAnswer;
    return -1;
  }
  using Call = int (*)(int, const char*, int, const char*, int);
  static const auto real = next<Call>("linkat");
  return answer(isPicked, [&] { return real(fromFolder, from, toFolder, to, flags); });
}

extern "C" int unlinkat(int folder, const char* path, int flags) {
  using Call = int (*)(int, const char*, int);
  static const auto real = next<Call>("unlinkat");
  return answer(picked("unlinkat", path), [&] { return real(folder, path, flags); });
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  using Call = int (*)(int, const char*, int, ...);
  static const auto real = next<Call>("openat");
  return answer(picked("openat", path), [&] { return real(folder, path, flags, mode); });
}

extern "C" int fstatat(int folder, const char* path, struct stat* status, int flags) {
  using Call = int (*)(int, const char*, struct stat*, int);
  static const auto real = next<Call>("fstatat");
  return answer(picked("fstatat", path), [&] { return real(folder, path, status, flags); });
}

namespace dovrin::platform {
namespace {

using test::Listing;

// A file system as the shims make it for one scope, and the call picked in it: declared after
// the folders, so that their removal meets the real calls.
class Shims {
 public:
  Shims(int renameFlagsAnswer, int linkAnswer, const PickedCall& pickedCall = {}) {
    gRenameFlagsAnswer = renameFlagsAnswer;
    gLinkAnswer = linkAnswer;
    gLinks = 0;
    gSeen = 0;
    gAsides = false;
    gPicked = pickedCall;
  }
  ~Shims() {
    gRenameFlagsAnswer = gLinkAnswer = 0;
    gPicked = {};
  }
  Shims(const Shims&) = delete;
  Shims& operator=(const Shims&) = delete;
};

struct FileSystem {
  const char* kind;
  int renameFlagsAnswer;
  int linkAnswer;
  RenameStep step;  // the one that renames there
};

const FileSystem kFileSystems[] = {
    {"with RENAME_NOREPLACE", 0, 0, RenameStep::NoReplace},
    {"without rename flags (EINVAL)", EINVAL, 0, RenameStep::LinkThenUnlink},
    {"without rename flags (ENOSYS)", ENOSYS, 0, RenameStep::LinkThenUnlink},
    {"without rename flags (EOPNOTSUPP)", EOPNOTSUPP, 0, RenameStep::LinkThenUnlink},
    {"without rename flags or links (EPERM)", EINVAL, EPERM, RenameStep::CheckThenRename},
    {"without rename flags, links missing (ENOSYS)", EINVAL, ENOSYS, RenameStep::CheckThenRename},
    {"without rename flags, the file's links at their most", EINVAL, EMLINK,
     RenameStep::CheckThenRename},
    // As rclone's mount answers for a link: nothing was made, so the rename may be.
    {"without rename flags, links answered EIO", EINVAL, EIO, RenameStep::CheckThenRename},
};

nlink_t linksOf(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_nlink : 0;
}

TEST(RenameWithoutReplacing, EachStepRenamesAndNoneReplaces) {
  for (const FileSystem& system : kFileSystems) {
    SCOPED_TRACE(system.kind);
    test::TempDir dir;
    test::writeFile(dir.path() / "a.txt", "the file");
    test::writeFile(dir.path() / "file.rar", "kept");
    test::fs::create_directory(dir.path() / "folder.rar");
    test::fs::create_symlink("nowhere", dir.path() / "dangling.rar");
    const Shims shims(system.renameFlagsAnswer, system.linkAnswer);
    for (const char* taken : {"file.rar", "folder.rar", "dangling.rar"}) {
      const RenameResult result =
          renameWithoutReplacing((dir / "a.txt").c_str(), (dir / taken).c_str());
      EXPECT_EQ(result.error, EEXIST) << taken;
      EXPECT_EQ(result.left, Left::AsTold) << taken;
    }
    const RenameResult result =
        renameWithoutReplacing((dir / "a.txt").c_str(), (dir / "a.rar").c_str());
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.step, system.step);
    EXPECT_EQ(test::listing(dir.path()), (Listing{{"a.rar", "the file"},
                                                  {"dangling.rar", "<link>"},
                                                  {"file.rar", "kept"},
                                                  {"folder.rar", "<dir>"}}));
    EXPECT_EQ(linksOf(dir / "a.rar"), 1u);
  }
}

// A refusal of the flag's rename is the answer: nothing else is tried.
TEST(RenameWithoutReplacing, ARefusalIsReportedAndNothingElseTried) {
  for (const int refusal : {EPERM, EACCES, EROFS, EBUSY}) {
    SCOPED_TRACE(std::strerror(refusal));
    test::TempDir dir;
    test::writeFile(dir.path() / "a.txt", "the file");
    const Shims shims(refusal, 0);
    const RenameResult result =
        renameWithoutReplacing((dir / "a.txt").c_str(), (dir / "a.rar").c_str());
    EXPECT_EQ(result.error, refusal);
    EXPECT_EQ(gLinks, 0);
    EXPECT_EQ(test::listing(dir.path()), (Listing{{"a.txt", "the file"}}));
  }
}

// The listing with the name aside, whatever its random digits, as "ASIDE".
Listing withAsideNamed(Listing listing, const RenameResult& result) {
  const auto aside = listing.find(result.aside);
  if (result.aside[0] != '\0' && aside != listing.end()) {
    listing.emplace("ASIDE", aside->second);
    listing.erase(aside);
  }
  return listing;
}

// Where a step of the fallback fails, as a network or FUSE file system may fail any call, the
// failure is the rename's error, and the result tells every name the file is left with. Only
// a new name gone ("no such file") or another file there means it is another program's.
TEST(RenameWithoutReplacing, AStepThatFailsIsTheRenamesErrorAndWhatIsLeftIsTold) {
  const struct {
    const char* title;
    PickedCall call;
    int error;
    Left left;
    Listing after;
  } cases[] = {
      {"the look at the new name after the link: EIO",
       {"fstatat", "new", 2, EIO},
       EIO,
       Left::BothNames,
       {{"a.rar", "the file"}, {"a.txt", "the file"}}},
      {"the look at the new name after the link: ESTALE",
       {"fstatat", "new", 2, ESTALE},
       ESTALE,
       Left::BothNames,
       {{"a.rar", "the file"}, {"a.txt", "the file"}}},
      {"the look at the new name after the link: ENOENT, it is another program's",
       {"fstatat", "new", 2, ENOENT},
       ENOENT,
       Left::AsTold,
       {{"a.rar", "the file"}, {"a.txt", "the file"}}},
      {"the look for a free name aside: EIO, and the link taken away",
       {"fstatat", "aside", 1, EIO},
       EIO,
       Left::AsTold,
       {{"a.txt", "the file"}}},
      {"the old name's rename aside: EIO, and the link taken away",
       {"renameat", "old", 1, EIO},
       EIO,
       Left::AsTold,
       {{"a.txt", "the file"}}},
      {"every rename aside: EPERM, as a server's append-only folder answers",
       {"renameat", nullptr, 0, EPERM},
       EPERM,
       Left::BothNames,
       {{"a.rar", "the file"}, {"a.txt", "the file"}}},
      {"the look at the name aside: EIO",
       {"fstatat", "aside", 2, EIO},
       EIO,
       Left::NewAndAside,
       {{"a.rar", "the file"}, {"ASIDE", "the file"}}},
      {"the unlink of the name aside: EPERM",
       {"unlinkat", "aside", 1, EPERM},
       EPERM,
       Left::NewAndAside,
       {{"a.rar", "the file"}, {"ASIDE", "the file"}}},
      {"a link answered EIO, but made",
       {"linkat", "old", 1, EIO, true},
       0,
       Left::AsTold,
       {{"a.rar", "the file"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    test::TempDir dir;
    test::writeFile(dir.path() / "a.txt", "the file");
    RenameResult result;
    {
      const Shims shims(EINVAL, 0, c.call);
      result = renameWithoutReplacing((dir / "a.txt").c_str(), (dir / "a.rar").c_str());
      EXPECT_GE(gSeen, std::max(c.call.nth, 1)) << "the call was never made";
    }
    EXPECT_EQ(result.error, c.error) << std::strerror(result.error);
    EXPECT_EQ(result.left, c.left);
    EXPECT_EQ(withAsideNamed(test::listing(dir.path()), result), c.after);
  }
}

// Another program renames a file of its own onto the old name, or onto the new, at the very
// moment before each of the fallback's calls: its file is never lost, never given our new name,
// no name aside is left, and ours keeps the new name where the other program left it free,
// else the old. Where the other program itself replaces a name ours has (before the link, the
// old; after the last look, the new), ours is gone, as a rename of the other program's
// replaces on any file system.
std::string gOtherFile;  // the file the other program renames
std::string gOntoName;   // where it renames it

TEST(RenameWithoutReplacing, AnotherProgramsFileRenamedMeanwhileIsNeverLost) {
  const Listing renamed{{"a.rar", "the file"}, {"a.txt", "another program's file"}};
  const Listing refused{{"a.rar", "another program's file"}, {"a.txt", "the file"}};
  const Listing oursReplaced{{"a.rar", "another program's file"}};
  const Listing theirsKept{{"a.txt", "another program's file"}};
  const struct {
    PickedCall moment;
    Listing ontoOld, ontoNew;
    int oldError = 0;  // what the rename answers onto the old name
  } moments[] = {
      {{"linkat", "old", 1}, theirsKept, refused, ENOENT},  // the link links their file
      {{"fstatat", "new", 2}, renamed, refused},            // the look at what the link linked
      {{"fstatat", "aside", 1}, renamed, refused},          // the look for a free name aside
      {{"renameat", "old", 1}, renamed, refused},           // the old name's rename aside
      {{"fstatat", "aside", 2}, renamed, refused},          // the look at what is aside
      {{"fstatat", "new", 3}, renamed, refused},            // the look at the new name
      {{"unlinkat", "aside", 1}, renamed, oursReplaced},
  };
  for (const bool ontoOld : {true, false}) {
    for (const auto& m : moments) {
      SCOPED_TRACE(std::string(ontoOld ? "onto the old name" : "onto the new name") + ", before " +
                   m.moment.call + " of the " + m.moment.kind + " name");
      test::TempDir dir;
      test::writeFile(dir.path() / "a.txt", "the file");
      test::writeFile(dir.path() / "other", "another program's file");
      gOtherFile = dir / "other";
      gOntoName = dir / (ontoOld ? "a.txt" : "a.rar");
      PickedCall racing = m.moment;
      racing.before = [] { std::rename(gOtherFile.c_str(), gOntoName.c_str()); };
      RenameResult result;
      {
        const Shims shims(EINVAL, 0, racing);
        result = renameWithoutReplacing((dir / "a.txt").c_str(), (dir / "a.rar").c_str());
        EXPECT_GE(gSeen, m.moment.nth) << "the moment never came";
      }
      const Listing& expected = ontoOld ? m.ontoOld : m.ontoNew;
      EXPECT_EQ(test::listing(dir.path()), expected);
      const int error = expected == refused ? EEXIST : ontoOld ? m.oldError : 0;
      EXPECT_EQ(result.error, error) << std::strerror(result.error);
      EXPECT_EQ(result.left, Left::AsTold);
    }
  }
}

// SIGKILL, which no process can hold, before each call of each step: every file is left whole
// under the names that call would have changed, never under none: before the link, the old
// name; after it, both; after the old name's rename aside, the new name and the name aside.
TEST(RenameWithoutReplacing, ASigkillBetweenStepsLeavesTheFileNamed) {
  const Listing old{{"a.txt", "the file"}}, both{{"a.rar", "the file"}, {"a.txt", "the file"}},
      aside{{"ASIDE", "the file"}, {"a.rar", "the file"}};
  const struct {
    int renameFlagsAnswer, linkAnswer;
    PickedCall moment;
    Listing left;
  } cases[] = {
      {0, 0, {"renameat2", "old", 1}, old},         {EINVAL, 0, {"linkat", "old", 1}, old},
      {EINVAL, 0, {"fstatat", "aside", 1}, both},   {EINVAL, 0, {"renameat", "old", 1}, both},
      {EINVAL, 0, {"fstatat", "new", 2}, both},     {EINVAL, 0, {"fstatat", "aside", 2}, aside},
      {EINVAL, 0, {"fstatat", "new", 3}, aside},    {EINVAL, 0, {"unlinkat", "aside", 1}, aside},
      {EINVAL, EPERM, {"renameat", "old", 1}, old},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.moment.call) + " of the " + c.moment.kind + " name, " +
                 std::to_string(c.moment.nth) + (c.linkAnswer != 0 ? ", no links" : ""));
    test::TempDir dir;
    test::writeFile(dir.path() / "a.txt", "the file");
    const pid_t child = fork();
    if (child == 0) {
      PickedCall killing = c.moment;
      killing.before = [] { kill(getpid(), SIGKILL); };
      const Shims shims(c.renameFlagsAnswer, c.linkAnswer, killing);
      renameWithoutReplacing((dir / "a.txt").c_str(), (dir / "a.rar").c_str());
      _exit(0);  // the moment never came
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    Listing left;
    for (const auto& [name, content] : test::listing(dir.path())) {
      left.emplace(name.rfind(".dovrin-", 0) == 0 ? "ASIDE" : name, content);
    }
    EXPECT_EQ(left, c.left);
  }
}

// Another program exchanges the file's folder for a link to another folder at the very moment
// before each call of the rename, the opens of its walk included, at any depth: the rename
// never takes the file out of its folder. Each of the two folders holds a file "x.txt" of
// its own, and each file is afterwards in its own folder, under its old name or its new one.
int gDeep = -1;  // the folder that holds the two

void exchangeForALink() {
  syscall(SYS_renameat2, gDeep, "sub", gDeep, "sub.moved", 0);
  syscall(SYS_symlinkat, "other", gDeep, "sub");
}

// What `folder` of the deep one holds as its "x" file: its content, or "" where none.
std::string xIn(const char* folder) {
  for (const char* name : {"x.txt", "x.rar"}) {
    const std::string path = std::string(folder) + "/" + name;
    const int fd = openat(gDeep, path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    char bytes[64] = {};
    const ssize_t count = read(fd, bytes, sizeof bytes - 1);
    close(fd);
    return count > 0 ? std::string(bytes, static_cast<std::size_t>(count)) : "<empty>";
  }
  return "";
}

TEST(RenameWithoutReplacing, AFolderExchangedMeanwhileNeverTakesTheFileOut) {
  const std::string component(250, 'd');
  const PickedCall moments[] = {
      {"openat", nullptr, 1}, {"openat", nullptr, 2},  {"openat", nullptr, 3},
      {"openat", nullptr, 4}, {"renameat2", "old", 1}, {"linkat", "old", 1},
      {"renameat", "old", 1}, {"fstatat", "new", 1},   {"fstatat", "new", 2},
  };
  for (const bool deep : {false, true}) {
    for (const FileSystem& system : kFileSystems) {
      for (const PickedCall& moment : moments) {
        SCOPED_TRACE(std::string(deep ? "past PATH_MAX, " : "") + system.kind + ", before " +
                     moment.call + " " + std::to_string(moment.nth));
        test::TempDir dir;
        std::string folder = dir.path().string();
        gDeep = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; deep && level < 18; ++level) {
          ASSERT_EQ(mkdirat(gDeep, component.c_str(), 0755), 0);
          const int below = openat(gDeep, component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
          close(gDeep);
          gDeep = below;
          folder += "/" + component;
        }
        ASSERT_GT(folder.size(), deep ? std::size_t{PATH_MAX} : 0);
        for (const char* name : {"sub", "other"}) {
          ASSERT_EQ(mkdirat(gDeep, name, 0755), 0);
          const int fd = openat(gDeep, (std::string(name) + "/x.txt").c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
          ASSERT_GE(fd, 0);
          ASSERT_EQ(write(fd, name, std::strlen(name)), static_cast<ssize_t>(std::strlen(name)));
          close(fd);
        }
        PickedCall racing = moment;
        racing.before = exchangeForALink;
        {
          const Shims shims(system.renameFlagsAnswer, system.linkAnswer, racing);
          renameWithoutReplacing((folder + "/sub/x.txt").c_str(), (folder + "/sub/x.rar").c_str());
        }
        // Where the moment came, the first folder is "sub.moved"; else it is still "sub".
        const bool exchanged = faccessat(gDeep, "sub.moved", F_OK, AT_SYMLINK_NOFOLLOW) == 0;
        EXPECT_EQ(xIn(exchanged ? "sub.moved" : "sub"), "sub");
        EXPECT_EQ(xIn("other"), "other");
        close(gDeep);
        if (deep) {
          EXPECT_EQ(std::system(("rm -rf '" + dir.path().string() + "/" + component + "'").c_str()),
                    0);
        }
      }
    }
  }
}

// Where links are refused, the look and the rename are two calls: a file another program makes
// under the new name between them is replaced. This is the limit the README states; it is
// measured here so that the table in CONTRIBUTING.md stays true.
TEST(RenameWithoutReplacing, WithoutLinksAFileMadeUnderTheNewNameBeforeTheRenameIsReplaced) {
  test::TempDir dir;
  test::writeFile(dir.path() / "a.txt", "the file");
  test::writeFile(dir.path() / "other", "another program's file");
  gOtherFile = dir / "other";
  gOntoName = dir / "a.rar";
  RenameResult result;
  {
    const Shims shims(EINVAL, EPERM, {"renameat", "old", 1, 0, false, [] {
                                        std::rename(gOtherFile.c_str(), gOntoName.c_str());
                                      }});
    result = renameWithoutReplacing((dir / "a.txt").c_str(), (dir / "a.rar").c_str());
  }
  EXPECT_EQ(result.step, RenameStep::CheckThenRename);
  EXPECT_EQ(test::listing(dir.path()), (Listing{{"a.rar", "the file"}}));
}

// A run over many names, read ahead of by the layer's workers (more names than their window
// holds, so that they still run when the signal comes), where a signal that ends the
// program comes between one rename's link and its unlink: the rename is finished, then the
// signal acts. Every file has one name, the new or the old.
constexpr int kSignalFiles = static_cast<int>(ReadAhead::kStart + ReadAhead::kWindow) + 600;
constexpr int kSignalAt = 300;  // the rename during which the signal comes
int gSignal = 0;
int gReport = -1;  // the child tells the parent how many workers ran when the signal came

TEST(RenameWithoutReplacing, ASignalBetweenLinkAndUnlinkLeavesOneName) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    test::TempDir dir;
    const std::string rar = test::headerOf(test::row("rar"), 40);
    std::vector<std::string> paths;
    for (int i = 0; i < kSignalFiles; ++i) {
      paths.push_back(dir / ("s" + std::to_string(10000 + i) + ".txt"));
      test::writeFile(paths.back(), rar);
    }
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(report[0]);
      gReport = report[1];
      gSignal = signal;
      gRenameFlagsAnswer = EINVAL;
      gSeen = 0;
      // The old name's rename aside in the rename kSignalAt: after its link, before its unlink.
      gPicked = {"renameat", "old", kSignalAt, 0, false, [] {
                   const char workers = static_cast<char>(passReadAhead().workers());
                   if (write(gReport, &workers, 1) != 1) _exit(3);
                   kill(getpid(), gSignal);
                 }};
      std::vector<const char*> names;
      for (const std::string& path : paths) names.push_back(path.c_str());
      passReadAhead().setMode(ReadAheadMode::Always);
      runArguments(kSignalFiles, names.data());
      _exit(0);  // the signal never came
    }
    close(report[1]);
    char workers = 0;
    EXPECT_EQ(read(report[0], &workers, 1), 1);
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_GT(workers, 0) << "no worker was reading ahead when the signal came";
    int renamed = 0;
    for (int i = 0; i < kSignalFiles; ++i) {
      const std::string stem = dir / ("s" + std::to_string(10000 + i));
      const nlink_t before = linksOf(stem + ".txt"), after = linksOf(stem + ".rar");
      EXPECT_EQ(before + after, 1u) << stem;
      if (after == 1) ++renamed;
    }
    EXPECT_EQ(renamed, kSignalAt);
    for (const auto& entry : test::fs::directory_iterator(dir.path())) {
      EXPECT_NE(entry.path().filename().string().rfind(".dovrin-", 0), 0u) << "a name aside left";
    }
  }
}

// ---- What the system refuses, foreseen before anything is made ----
// Each situation is set up as root in a child of its own, with a mount namespace of its own;
// the child then becomes who the situation names. There the kernel's own answer to a rename
// with RENAME_NOREPLACE is the one renameRefusal must give; and without the flag, the fallback
// must give it too and leave every name as it was.

struct Situation {
  const char* title;
  std::function<bool(const std::string& folder)> setUp;  // as root; false: cannot be made here
  std::function<bool()> become;                          // who renames
};

bool setFlags(const std::string& path, int flags) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int current = 0;
  const bool set = ioctl(fd, FS_IOC_GETFLAGS, &current) == 0 &&
                   (current = (current & ~(FS_APPEND_FL | FS_IMMUTABLE_FL)) | flags,
                    ioctl(fd, FS_IOC_SETFLAGS, &current) == 0);
  close(fd);
  return set;
}

// Capabilities: a user of its own, with only `kept` (a CAP_ number, or -1 for none) effective.
bool becomeUser(uid_t user, int kept) {
  if (prctl(PR_SET_KEEPCAPS, 1) != 0 || setgroups(0, nullptr) != 0 ||
      setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0) {
    return false;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  if (kept >= 0) {
    sets[CAP_TO_INDEX(kept)].effective = sets[CAP_TO_INDEX(kept)].permitted = CAP_TO_MASK(kept);
  }
  return syscall(SYS_capset, &header, sets) == 0;
}

// Root with every capability but `dropped`.
bool becomeRootWithout(int dropped) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, sets) != 0) return false;
  sets[CAP_TO_INDEX(dropped)].effective &= ~CAP_TO_MASK(dropped);
  return syscall(SYS_capset, &header, sets) == 0;
}

constexpr uid_t kNobody = 65534;

bool owned(const std::string& path, uid_t user, mode_t mode) {
  return chown(path.c_str(), user, user) == 0 && chmod(path.c_str(), mode) == 0;
}

bool bindMount(const std::string& from, const std::string& onto, bool readOnly = false) {
  if (mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  return !readOnly ||
         mount(nullptr, onto.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

const Situation kSituations[] = {
    {"a plain folder", [](const std::string&) { return true; }, [] { return true; }},
    {"the new name taken",
     [](const std::string& f) {
       return std::rename((f + "/b").c_str(), (f + "/a.rar").c_str()) == 0;
     },
     [] { return true; }},
    {"an append-only folder", [](const std::string& f) { return setFlags(f, FS_APPEND_FL); },
     [] { return true; }},
    {"an immutable folder", [](const std::string& f) { return setFlags(f, FS_IMMUTABLE_FL); },
     [] { return true; }},
    {"an immutable file",
     [](const std::string& f) { return setFlags(f + "/a.txt", FS_IMMUTABLE_FL); },
     [] { return true; }},
    {"an append-only file",
     [](const std::string& f) { return setFlags(f + "/a.txt", FS_APPEND_FL); },
     [] { return true; }},
    {"a folder another user may not write to",
     [](const std::string& f) { return owned(f, 0, 0755); },
     [] { return becomeUser(kNobody, -1); }},
    {"a sticky folder, another's 0666 file",
     [](const std::string& f) { return owned(f, 0, 01777) && owned(f + "/a.txt", 0, 0666); },
     [] { return becomeUser(kNobody, -1); }},
    {"a sticky folder, another's file, with CAP_FOWNER",
     [](const std::string& f) { return owned(f, 0, 01777) && owned(f + "/a.txt", 0, 0666); },
     [] { return becomeUser(kNobody, CAP_FOWNER); }},
    {"a sticky folder, another's file, as root without CAP_FOWNER",
     [](const std::string& f) {
       return owned(f, kNobody, 01777) && owned(f + "/a.txt", kNobody, 0666);
     },
     [] { return becomeRootWithout(CAP_FOWNER); }},
    {"a sticky folder, one's own file",
     [](const std::string& f) { return owned(f, 0, 01777) && owned(f + "/a.txt", kNobody, 0644); },
     [] { return becomeUser(kNobody, -1); }},
    {"a read-only mount, the new name taken",
     [](const std::string& f) {
       return std::rename((f + "/b").c_str(), (f + "/a.rar").c_str()) == 0 && bindMount(f, f, true);
     },
     [] { return true; }},
    {"a file mounted over the name",
     [](const std::string& f) { return bindMount(f + "/b", f + "/a.txt"); }, [] { return true; }},
    {"a file mounted over an immutable name",
     [](const std::string& f) {
       return setFlags(f + "/a.txt", FS_IMMUTABLE_FL) && bindMount(f + "/b", f + "/a.txt");
     },
     [] { return true; }},
    {"an immutable file mounted over the name",
     [](const std::string& f) {
       return setFlags(f + "/b", FS_IMMUTABLE_FL) && bindMount(f + "/b", f + "/a.txt");
     },
     [] { return true; }},
    {"a file mounted over another's name in a sticky folder",
     [](const std::string& f) {
       return owned(f, kNobody, 01777) && owned(f + "/a.txt", 1, 0666) &&
              owned(f + "/b", 0, 0666) && bindMount(f + "/b", f + "/a.txt");
     },
     [] { return becomeRootWithout(CAP_FOWNER); }},
};

// In the child: 0 when all held, 2 when the situation cannot be made here, 1 on a mismatch
// (told on standard error).
int tryOut(const Situation& situation, const std::string& folder, bool withFlag) {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return 2;
  }
  if (!situation.setUp(folder)) return 2;
  if (!situation.become()) return 2;
  const std::string from = folder + "/a.txt", to = folder + "/a.rar";
  const int foreseen = renameRefusal(from.c_str(), to.c_str(), NewName::OnDisk);
  if (withFlag) {
    const int kernel =
        renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (kernel != foreseen) {
      std::fprintf(stderr, "the kernel: %s; foreseen: %s\n", std::strerror(kernel),
                   std::strerror(foreseen));
      return 1;
    }
    return 0;
  }
  const Listing before = test::listing(folder);
  gRenameFlagsAnswer = EINVAL;
  const RenameResult result = renameWithoutReplacing(from.c_str(), to.c_str());
  gRenameFlagsAnswer = 0;
  if (result.error != foreseen || result.left != Left::AsTold) {
    std::fprintf(stderr, "the fallback: %s; foreseen: %s\n", std::strerror(result.error),
                 std::strerror(foreseen));
    return 1;
  }
  if (foreseen != 0 && (test::listing(folder) != before || linksOf(from) != 1)) {
    std::fprintf(stderr, "the fallback left a name it made\n");
    return 1;
  }
  return 0;
}

TEST(RenameRefusalAsRoot, IsTheKernelsAndTheFallbackMakesNoSecondName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: attributes, other users, mounts";
  for (const Situation& situation : kSituations) {
    for (const bool withFlag : {true, false}) {
      SCOPED_TRACE(std::string(situation.title) +
                   (withFlag ? ", with RENAME_NOREPLACE" : ", without it"));
      test::TempDir dir;
      chmod(dir.path().c_str(), 0755);
      const std::string folder = dir / "f";
      test::fs::create_directory(folder);
      test::writeFile(folder + "/a.txt", "the file");
      test::writeFile(folder + "/b", "another file");
      const pid_t child = fork();
      if (child == 0) _exit(tryOut(situation, folder, withFlag));
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      setFlags(folder, 0);
      setFlags(folder + "/a.txt", 0);
      setFlags(folder + "/b", 0);
      ASSERT_TRUE(WIFEXITED(status));
      if (WEXITSTATUS(status) == 2) {
        std::printf("not made here: %s\n", situation.title);
        continue;
      }
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
  }
}

}  // namespace
}  // namespace dovrin::platform
