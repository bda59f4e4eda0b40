// A rename rests on what the file holds when the pass is at it, never on a read a worker made
// of it earlier: a file changed, or replaced, after the workers read it and before the pass
// reached it is judged by what it holds then, as a run without workers judges it.
//
// The program runs as a user runs it, with -v and the read-ahead asked for. The pass is held
// by its own output: each rename writes a line to a pipe the test does not read until the
// file has changed, sized so that it fills a few hundred files before the one changed, inside
// the workers' reach. The test waits until a worker has read that file (its close, seen by
// inotify on the folder that holds it), changes it, and only then reads the pipe.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace dovrin {
namespace {

constexpr int kFiles = 2000;
constexpr int kChanged = 1000;  // the position of the file changed, among those the pass examines
// Files the pass may have come to when its output fills: well past the one changed less the
// workers' reach (512 files ahead of the pass), and short of it.
constexpr std::size_t kFewestHeld = 600;
constexpr std::size_t kMostHeld = 960;

std::string nameOf(int i, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "f%04d.%s", i, extension);
  return name;
}

const std::string kText = "plain words, nothing any rule renames; a line of them\n";

enum class Pass { Folder, Names };
// Written over its first bytes: a ZIP, or with the common types recognised (-a) a gzip file;
// or replaced by a text moved over it.
enum class Change { InPlace, InPlaceCommon, Replaced };

// The file the pass examines `position`-th: in the order of the names, or of the listing. On a
// tmpfs, where a folder lists its newest entries first, the names the pass's renames take come
// before it in the listing, so that every file before it has a line of output.
std::string fileAt(Pass pass, const test::fs::path& folder, int position) {
  if (pass == Pass::Names) return nameOf(position, "txt");
  std::vector<std::string> files;
  DIR* listing = opendir(folder.c_str());
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] == 'f') files.emplace_back(entry->d_name);
  }
  closedir(listing);
  return files.at(static_cast<std::size_t>(position));
}

// The folder the tests' files are made in: a tmpfs where there is one.
test::fs::path base() {
  struct statfs status;
  return statfs("/dev/shm", &status) == 0 && status.f_type == TMPFS_MAGIC
             ? test::fs::path("/dev/shm")
             : test::fs::temp_directory_path();
}

// The changed file's end: what is written over its first bytes is renamed for what it is now;
// a text moved over it is left alone.
void change(Change how, const test::fs::path& folder, const std::string& name) {
  const test::fs::path file = folder / name;
  if (how != Change::Replaced) {
    const std::string bytes = how == Change::InPlace ? "PK\3\4" : test::realHeader("gz");
    const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(fd);
  } else {
    const test::fs::path held = folder / "held" / "text";
    test::writeFile(held, kText);
    ASSERT_EQ(std::rename(held.c_str(), file.c_str()), 0);
  }
}

// Waits for the close of `name` in the folder `watch` watches, as a worker closes it after its
// read. False when the program's own end came first, or nothing came for far longer than a
// run takes (the workers never read it: the held program would wait for ever), or events were
// lost.
bool awaitClose(int watch, const std::string& name, int programOutput) {
  constexpr int kNothingForMs = 120000;
  alignas(inotify_event) char events[65536];
  for (;;) {
    pollfd wait[2] = {{watch, POLLIN, 0}, {programOutput, POLLRDHUP, 0}};
    if (poll(wait, 2, kNothingForMs) <= 0) return false;
    if ((wait[1].revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) return false;
    const ssize_t got = read(watch, events, sizeof events);
    if (got <= 0) return false;
    for (char* at = events; at < events + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if ((event->mask & IN_Q_OVERFLOW) != 0) return false;
      if (event->len > 0 && (event->mask & IN_CLOSE_NOWRITE) != 0 && name == event->name) {
        return true;
      }
      at += sizeof(inotify_event) + event->len;
    }
  }
}

// The line -v writes for the rename of a file of the pass, as the C locale has it.
std::size_t lineLength(Pass pass, const test::fs::path& folder) {
  const std::string prefix = pass == Pass::Names ? folder.string() + "/" : "";
  return std::string("renamed '" + prefix + nameOf(0, "txt") + "' -> '" + prefix +
                     nameOf(0, "rar") + "'\n")
      .size();
}

// Runs the program over `folder` (`watched`: the folder that sees its opens, the folder itself
// or the one a share serves) and changes the file as told once a worker has read it.
void runHeld(Pass pass, Change how, const test::fs::path& folder, const test::fs::path& watched) {
  const char* program = std::getenv("DOVRIN_PROGRAM");
  ASSERT_NE(program, nullptr);
  for (int i = 0; i < kFiles; ++i) {
    test::writeFile(folder / nameOf(i, "txt"), test::headerOf(test::row("rar"), 40));
  }
  test::fs::create_directory(folder / "held");
  const std::string changed = fileAt(pass, folder, kChanged);
  const std::string stem = changed.substr(0, changed.size() - 4);

  int output[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  const std::size_t line = lineLength(pass, folder);
  int size = 4096;
  while (size / line < kFewestHeld) size *= 2;
  ASSERT_LE(size / line, kMostHeld);
  ASSERT_GE(fcntl(output[0], F_SETPIPE_SZ, size), size);

  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, watched.c_str(), IN_CLOSE_NOWRITE), 0);

  std::vector<std::string> arguments{program, "-v"};
  if (how == Change::InPlaceCommon) arguments.push_back("-a");
  if (pass == Pass::Folder) {
    arguments.insert(arguments.end(), {"--folder", "."});
  } else {
    arguments.push_back("--");
    for (int i = 0; i < kFiles; ++i) arguments.push_back(nameOf(i, "txt"));
  }
  std::vector<std::string> environment{"LC_ALL=C", "DOVRIN_READ_AHEAD=1"};
  for (char** at = environ; *at != nullptr; ++at) {
    if (std::strncmp(*at, "LC_", 3) != 0 && std::strncmp(*at, "LANG", 4) != 0 &&
        std::strncmp(*at, "DOVRIN_READ_AHEAD=", 18) != 0) {
      environment.emplace_back(*at);
    }
  }
  std::vector<char*> argv, envp;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  for (std::string& variable : environment) envp.push_back(variable.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t child;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  ASSERT_EQ(spawned, 0);

  // With -a the pass reads more of each file than a worker does (a ZIP's first entries, a
  // tar's magic), so it takes no worker's read: the file is changed while the pass is held,
  // short of it, and judged as it is when the pass comes to it.
  const bool workersServe = how != Change::InPlaceCommon;
  const bool read = !workersServe || awaitClose(watch, changed, output[0]);
  close(watch);
  if (read) change(how, folder, changed);
  std::string lines;
  char buffer[65536];
  for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) {
    lines.append(buffer, static_cast<std::size_t>(got));
  }
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(read) << "no worker's read of " << changed << " was seen ahead of the pass";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The others, all renamed; the one changed as what it holds now says.
  for (int i = 0; i < kFiles; ++i) {
    if (nameOf(i, "txt") == changed) continue;
    EXPECT_TRUE(test::fs::exists(folder / nameOf(i, "rar"))) << nameOf(i, "rar");
  }
  EXPECT_FALSE(test::fs::exists(folder / (stem + ".rar")));
  if (how != Change::Replaced) {
    EXPECT_TRUE(test::fs::exists(folder / (stem + (how == Change::InPlace ? ".zip" : ".gz"))));
    EXPECT_FALSE(test::fs::exists(folder / changed));
  } else {
    EXPECT_EQ(test::readFile(folder / changed), kText);
  }
}

constexpr struct {
  const char* title;
  Pass pass;
  Change how;
} kCases[] = {
    {"a folder pass, the file changed in place", Pass::Folder, Change::InPlace},
    {"a folder pass, the file replaced", Pass::Folder, Change::Replaced},
    {"a folder pass with -a, the file changed in place", Pass::Folder, Change::InPlaceCommon},
    {"a pass over names, the file changed in place", Pass::Names, Change::InPlace},
    {"a pass over names, the file replaced", Pass::Names, Change::Replaced},
};

TEST(StaleRead, AFileChangedAfterAWorkerReadItIsJudgedByWhatItHoldsNow) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title);
    test::TempDir folder(base());
    runHeld(c.pass, c.how, folder.path(), folder.path());
  }
}

// `back` served at `at` by sharefs while one lives.
class Mount {
 public:
  Mount(const char* sharefs, const test::fs::path& back, const test::fs::path& at)
      : at_(at.string()) {
    const std::string mount = std::string(sharefs) + " " + back.string() + " " + at_;
    mounted_ = std::system(mount.c_str()) == 0;
  }
  ~Mount() {
    if (mounted_) std::system(("fusermount3 -u " + at_).c_str());
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// The same on a share (support/sharefs.c), where the workers read from the first file on; the
// share's own opens of the folder it serves show the workers' reads.
TEST(StaleRead, OnAShare) {
  const char* sharefs = std::getenv("DOVRIN_SHAREFS");
  if (sharefs == nullptr || *sharefs == '\0' || access("/dev/fuse", R_OK | W_OK) != 0) {
    GTEST_SKIP() << "needs /dev/fuse and sharefs (libfuse 3)";
  }
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title);
    test::TempDir work(base());
    const test::fs::path back = work.path() / "back";
    const test::fs::path mounted = work.path() / "mnt";
    test::fs::create_directory(back);
    test::fs::create_directory(mounted);
    const Mount share(sharefs, back, mounted);
    ASSERT_TRUE(share.mounted());
    runHeld(c.pass, c.how, mounted, back);
  }
}

}  // namespace
}  // namespace dovrin
