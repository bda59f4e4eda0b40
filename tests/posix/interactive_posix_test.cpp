// The POSIX stand-ins of the interactive run: the settings files and the terminal question.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "shell/folder_chooser.h"
#include "shell/profile_store.h"
#include "support/registry_sandbox.h"
#include "support/test_support.h"

namespace dovrin {
namespace {

using test::fs::path;

class SettingsFiles : public testing::Test {
 protected:
  void SetUp() override { store_.setNames(sandbox_.maker().c_str(), "Dovrin"); }
  path folder() const { return path(std::getenv("XDG_CONFIG_HOME")) / sandbox_.maker() / "Dovrin"; }
  // For the next case of a table: the value's folder made empty, and a fresh folder outside.
  path nextCase() {
    const path outside = elsewhere_.path() / std::to_string(cases_++);
    test::fs::create_directory(outside);
    test::fs::remove_all(folder());
    test::fs::create_directories(folder());
    return outside;
  }

  test::TempDir elsewhere_;  // outside the config folder
  int cases_ = 0;
  test::RegistrySandbox sandbox_;
  ProfileStore store_;
  char result_[platform::kMaxValueSize] = "";
};

TEST_F(SettingsFiles, AValueIsAFileHoldingExactlyItsText) {
  store_.writeString("", "latepath", "/home/me/Downloads/");
  EXPECT_EQ(test::readFile(folder() / "latepath"), "/home/me/Downloads/");
  EXPECT_EQ(test::listing(folder()), (test::Listing{{"latepath", "/home/me/Downloads/"}}));
  struct stat status;
  ASSERT_EQ(stat(folder().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(SettingsFiles, AReadCreatesNoFolder) {
  store_.readString("", "latepath", result_, "/");
  store_.readString("Section", "latepath", result_, "/");
  EXPECT_FALSE(test::fs::exists(std::getenv("XDG_CONFIG_HOME")));
}

TEST_F(SettingsFiles, AWriteReplacesTheValueWholeThroughANewFile) {
  store_.writeString("", "latepath", "/first/");
  struct stat before, after;
  ASSERT_EQ(stat((folder() / "latepath").c_str(), &before), 0);
  store_.writeString("", "latepath", "/second/");
  ASSERT_EQ(stat((folder() / "latepath").c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // renamed over the old file, not rewritten in place
  EXPECT_EQ(test::listing(folder()), (test::Listing{{"latepath", "/second/"}}));
}

TEST_F(SettingsFiles, WhatIsNoReadableValueFileKeepsTheDefault) {
  store_.writeString("", "other", "x");
  test::fs::create_directory(folder() / "latepath");
  EXPECT_EQ(store_.readString("", "latepath", result_, "/default/"), 1);
  EXPECT_STREQ(result_, "/default/");
  test::fs::remove(folder() / "latepath");
  ASSERT_EQ(mkfifo((folder() / "latepath").c_str(), 0600), 0);  // must not block the read
  EXPECT_EQ(store_.readString("", "latepath", result_, "/default/"), 1);
  EXPECT_STREQ(result_, "/default/");
}

// Every symbolic link below `folder` with the target it names: what test::listing leaves out.
std::map<std::string, std::string> links(const path& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : test::fs::recursive_directory_iterator(folder)) {
    if (entry.is_symlink()) {
      found[entry.path().lexically_relative(folder)] = test::fs::read_symlink(entry.path());
    }
  }
  return found;
}

// A value file kept as a link, as dotfile managers keep it: read through the link, and written
// as a new file at the link's end, whatever folder that is in, every link kept.
TEST_F(SettingsFiles, AValueKeptAsALinkIsReadAndWrittenThroughIt) {
  using test::fs::create_directory_symlink;
  using test::fs::create_symlink;
  const struct {
    const char* title;
    // Makes the links below the value folder and `outside`; gives the file they end at.
    std::function<path(const path& folder, const path& outside)> make;
    bool endExists;
  } cases[] = {
      {"an absolute link outside",
       [](const path& folder, const path& outside) {
         create_symlink(outside / "value", folder / "latepath");
         return outside / "value";
       },
       true},
      {"a relative link outside",
       [](const path& folder, const path& outside) {
         create_symlink(test::fs::relative(outside, folder) / "value", folder / "latepath");
         return outside / "value";
       },
       true},
      {"a relative link beside it",
       [](const path& folder, const path&) {
         create_symlink("kept", folder / "latepath");
         return folder / "kept";
       },
       true},
      {"a chain of links, relative to each one's own folder",
       [](const path& folder, const path& outside) {
         test::fs::create_directory(outside / "sub");
         create_symlink(outside / "first", folder / "latepath");
         create_symlink("sub/second", outside / "first");
         create_symlink("../value", outside / "sub" / "second");
         return outside / "value";
       },
       true},
      {"a link through a linked folder",
       [](const path& folder, const path& outside) {
         test::fs::create_directory(outside / "real");
         create_directory_symlink("real", outside / "folder");
         create_symlink(outside / "folder" / "value", folder / "latepath");
         return outside / "real" / "value";
       },
       true},
      {"a link whose end is missing: the end is made",
       [](const path& folder, const path& outside) {
         create_symlink(outside / "value", folder / "latepath");
         return outside / "value";
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const path outside = nextCase();
    const path end = c.make(folder(), outside);
    if (c.endExists) test::writeFile(end, "/first/");
    const auto linksBefore = links(folder()), outsideLinksBefore = links(outside);

    store_.readString("", "latepath", result_, "/default/");
    EXPECT_STREQ(result_, c.endExists ? "/first/" : "/default/");
    store_.writeString("", "latepath", "/second/");
    EXPECT_EQ(links(folder()), linksBefore);
    EXPECT_EQ(links(outside), outsideLinksBefore);
    EXPECT_EQ(test::readFile(end), "/second/");
    for (const auto& entry : test::fs::directory_iterator(end.parent_path())) {
      EXPECT_EQ(entry.path().filename().string().rfind(".latepath", 0), std::string::npos)
          << "left behind: " << entry.path();
    }
    store_.readString("", "latepath", result_, "/default/");
    EXPECT_STREQ(result_, "/second/");
  }
}

// Where the value's place holds no file, or links lead nowhere a file could be, a read keeps the
// default without blocking and a write changes nothing: not the link, not what it leads to.
TEST_F(SettingsFiles, WhatLeadsToNoFileKeepsTheDefaultAndIsNotReplaced) {
  using test::fs::create_symlink;
  const struct {
    const char* title;
    std::function<void(const path& folder, const path& outside)> make;
  } cases[] = {
      {"a link to itself",
       [](const path& folder, const path&) { create_symlink("latepath", folder / "latepath"); }},
      {"two links to each other",
       [](const path& folder, const path& outside) {
         create_symlink(outside / "a", folder / "latepath");
         create_symlink("b", outside / "a");
         create_symlink("a", outside / "b");
       }},
      {"a link to a folder",
       [](const path& folder, const path& outside) {
         test::fs::create_directory(outside / "folder");
         test::writeFile(outside / "folder" / "inside", "x");
         create_symlink(outside / "folder", folder / "latepath");
       }},
      {"a link to a FIFO",
       [](const path& folder, const path& outside) {
         ASSERT_EQ(mkfifo((outside / "fifo").c_str(), 0600), 0);
         create_symlink(outside / "fifo", folder / "latepath");
       }},
      {"a link to a device",
       [](const path& folder, const path& outside) {
         // As root, a node of the test's own with /dev/null's numbers, so that nothing a
         // faulty write does to it can reach the system's; an ordinary user can do nothing
         // to /dev/null but write into it, and takes it as it is.
         if (geteuid() != 0) {
           create_symlink("/dev/null", folder / "latepath");
           return;
         }
         ASSERT_EQ(mknod((outside / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         create_symlink(outside / "null", folder / "latepath");
       }},
      {"a link into a folder that is missing",
       [](const path& folder, const path& outside) {
         create_symlink(outside / "gone" / "value", folder / "latepath");
       }},
      {"a FIFO in the value's place",
       [](const path& folder, const path&) {
         ASSERT_EQ(mkfifo((folder / "latepath").c_str(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const path outside = nextCase();
    c.make(folder(), outside);
    const auto before = test::listing(folder()), outsideBefore = test::listing(outside);
    const auto linksBefore = links(folder()), outsideLinksBefore = links(outside);

    store_.readString("", "latepath", result_, "/default/");
    EXPECT_STREQ(result_, "/default/");
    store_.writeString("", "latepath", "/second/");
    EXPECT_EQ(test::listing(folder()), before);
    EXPECT_EQ(test::listing(outside), outsideBefore);
    EXPECT_EQ(links(folder()), linksBefore);
    EXPECT_EQ(links(outside), outsideLinksBefore);
    store_.readString("", "latepath", result_, "/default/");
    EXPECT_STREQ(result_, "/default/");
  }
}

TEST_F(SettingsFiles, NamesCannotLeaveTheirFolder) {
  platform::HKey key = store_.openKey("", platform::kKeyWrite);
  ASSERT_NE(key, 0u);
  for (const char* name : {"../escape", "..", ".", "", "a/b"}) {
    EXPECT_NE(platform::RegSetValueExA(key, name, platform::kRegSz,
                                       reinterpret_cast<const unsigned char*>("x"), 2),
              platform::kErrorSuccess)
        << name;
  }
  store_.closeKey(key);
  EXPECT_EQ(store_.openKey("..", platform::kKeyWrite), 0u);
  EXPECT_EQ(test::listing(std::getenv("XDG_CONFIG_HOME")),
            (test::Listing{{sandbox_.maker(), "<dir>"}, {sandbox_.maker() + "/Dovrin", "<dir>"}}));
}

TEST_F(SettingsFiles, WithoutXdgConfigHomeTheyLiveInDotConfig) {
  test::TempDir home;
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.path().c_str(), 1);
  for (const char* configHome : {"", "relative/ignored"}) {
    setenv("XDG_CONFIG_HOME", configHome, 1);
    store_.writeString("", "latepath", configHome);
    EXPECT_EQ(test::readFile(home.path() / ".config" / sandbox_.maker() / "Dovrin" / "latepath"),
              configHome);
  }
  setenv("HOME", savedHome.c_str(), 1);
}

// ---- The terminal question -------------------------------------------------------------------

// The state letter /proc gives one of this process's threads: 'S' while it sleeps in a wait.
char threadState(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  const std::string text{std::istreambuf_iterator<char>(stat), {}};
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

class TerminalQuestion : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    savedHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home_.path().c_str(), 1);
    test::fs::create_directory(home_.path() / "Downloads");
    test::fs::create_directory(home_.path() / "other");
  }
  void TearDown() override { setenv("HOME", savedHome_.c_str(), 1); }

  // Answers the question with `input` and gives the chosen folder; `asked` gets what was said.
  std::string choose(const std::string& input, const std::string& initial,
                     std::string* asked = nullptr) {
    const path inputFile = home_.path() / "input", outputFile = home_.path() / "output";
    test::writeFile(inputFile, input);
    const int savedIn = dup(STDIN_FILENO), savedErr = dup(STDERR_FILENO);
    const int in = open(inputFile.c_str(), O_RDONLY);
    const int err = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, STDIN_FILENO);
    dup2(err, STDERR_FILENO);
    char result[kChosenFolderSize] = "garbage";
    chooseFolder(nullptr, chooserTitle(), initial.c_str(), result);
    dup2(savedIn, STDIN_FILENO);
    dup2(savedErr, STDERR_FILENO);
    for (int fd : {in, err, savedIn, savedErr}) close(fd);
    if (asked != nullptr) *asked = test::readFile(outputFile);
    return result;
  }
  // Answers on a non-blocking pipe, `chunks` one after another, each written only once the
  // question has read all before it and sleeps waiting for more, so each read first finds the
  // pipe empty. The pipe's end follows the last chunk.
  std::string chooseAnsweringLate(const std::vector<std::string>& chunks,
                                  const std::string& initial) {
    int answer[2];
    EXPECT_EQ(pipe(answer), 0);
    fcntl(answer[0], F_SETFL, fcntl(answer[0], F_GETFL) | O_NONBLOCK);
    const int savedIn = dup(STDIN_FILENO), savedErr = dup(STDERR_FILENO);
    const int err = open((home_.path() / "output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(answer[0], STDIN_FILENO);
    dup2(err, STDERR_FILENO);
    char result[kChosenFolderSize] = "garbage";
    std::atomic<pid_t> thread{0};
    std::atomic<bool> done{false};
    std::thread chooser([&] {
      thread = gettid();
      chooseFolder(nullptr, chooserTitle(), initial.c_str(), result);
      done = true;
    });
    for (const std::string& chunk : chunks) {
      for (;;) {
        int waiting = 0;
        ioctl(answer[0], FIONREAD, &waiting);
        if (done || (thread != 0 && waiting == 0 && threadState(thread) == 'S')) break;
        std::this_thread::yield();
      }
      if (done) break;  // it gave up on the empty pipe
      EXPECT_EQ(write(answer[1], chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    }
    close(answer[1]);
    chooser.join();
    dup2(savedIn, STDIN_FILENO);
    dup2(savedErr, STDERR_FILENO);
    for (int fd : {answer[0], err, savedIn, savedErr}) close(fd);
    return result;
  }
  std::string home(const std::string& below = "") const { return home_.path().string() + below; }

  test::TempDir home_;
  std::string savedHome_;
};

TEST_F(TerminalQuestion, TakesATypedFolderAndGivesItAbsoluteWithASlash) {
  std::string asked;
  EXPECT_EQ(choose(home("/other") + "\n", home("/Downloads/"), &asked), home("/other/"));
  EXPECT_NE(asked.find(chooserTitle()), std::string::npos);
  EXPECT_NE(asked.find(home("/Downloads/")), std::string::npos);
}

TEST_F(TerminalQuestion, AnEmptyLineTakesTheInitialFolder) {
  EXPECT_EQ(choose("\n", home("/Downloads/")), home("/Downloads/"));
  EXPECT_EQ(choose("\n", home("/Downloads")), home("/Downloads/"));
}

TEST_F(TerminalQuestion, AWrongPathIsAskedAgain) {
  std::string asked;
  EXPECT_EQ(choose("/no/such/folder\n" + home("/input") + "\n" + home("/other") + "\n",
                   home("/Downloads/"), &asked),
            home("/other/"));
  EXPECT_NE(asked.find("not a folder: /no/such/folder"), std::string::npos);
  // An initial folder that is gone is no answer either.
  EXPECT_EQ(choose("\n" + home("/other") + "\n", home("/gone/")), home("/other/"));
}

// No path holds a NUL byte: a line with one is not the empty answer, nor the path before it.
TEST_F(TerminalQuestion, ALineHoldingANulByteIsNoAnswer) {
  using namespace std::string_literals;
  for (const std::string& line :
       {"\0"s, "\0\0\0"s, home("/other") + "\0"s, home("/oth") + "\0er"s}) {
    SCOPED_TRACE(testing::PrintToString(line));
    std::string asked;
    EXPECT_EQ(choose(line + "\n" + home("/other") + "\n", home("/Downloads/"), &asked),
              home("/other/"));
    EXPECT_NE(asked.find("not a folder: "), std::string::npos);
    EXPECT_EQ(choose(line + "\n", home("/Downloads/")), "");
  }
}

TEST_F(TerminalQuestion, TheEndOfInputCancels) {
  EXPECT_EQ(choose("", home("/Downloads/")), "");
  EXPECT_EQ(choose("/no/such/folder\n", home("/Downloads/")), "");
}

TEST_F(TerminalQuestion, ANonBlockingInputIsWaitedFor) {
  const struct {
    std::vector<std::string> chunks;
    std::string chosen;
  } cases[] = {
      {{home("/other\n")}, home("/other/")},
      {{home("/oth"), "er\n"}, home("/other/")},  // a line arriving in parts is one line
      {{"/no/such/folder\n", "\n"}, home("/Downloads/")},
      {{}, ""},  // the end of input still cancels
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chooseAnsweringLate(c.chunks, home("/Downloads/")), c.chosen)
        << testing::PrintToString(c.chunks);
  }
}

TEST_F(TerminalQuestion, ExpandsHomeAndResolvesRelativePaths) {
  EXPECT_EQ(choose("~/other\n", "/"), home("/other/"));
  EXPECT_EQ(choose("~\n", "/"), home("/"));
  test::CurrentDirectory inside(home_.path() / "Downloads");
  EXPECT_EQ(choose("../other\n", "/"), home("/other/"));
  EXPECT_EQ(choose(std::string(5000, 'x') + "\n.\n", "/"), home("/Downloads/"));
}

TEST_F(TerminalQuestion, AnInitialPathTooLongToShowGivesNothing) {
  EXPECT_EQ(choose("\n", std::string(platform::kMaxPath, 'x')), "");
}

TEST_F(TerminalQuestion, TheDefaultIsTheDownloadFolderElseHome) {
  test::RegistrySandbox config;  // its own XDG_CONFIG_HOME
  const path configHome = std::getenv("XDG_CONFIG_HOME");
  char folder[platform::kMaxValueSize];
  defaultFolder(folder, sizeof folder);
  EXPECT_EQ(std::string(folder), home("/"));

  test::fs::create_directories(configHome);
  const struct {
    std::string line;
    std::string folder;
  } cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"", home("/Downloads/")},
      {"# comment\n  XDG_DOWNLOAD_DIR=\"" + home("/other") + "\"\n", home("/other/")},
      {"XDG_DOWNLOAD_DIR=\"$HOME/gone\"", home("/")},
      {"XDG_DESKTOP_DIR=\"$HOME/other\"", home("/")},
      {"XDG_DOWNLOAD_DIR=\"relative\"", home("/")},
  };
  for (const auto& c : cases) {
    test::writeFile(configHome / "user-dirs.dirs", c.line);
    defaultFolder(folder, sizeof folder);
    EXPECT_EQ(std::string(folder), c.folder) << c.line;
  }
  test::fs::create_directory(home_.path() / "my \"dl\"");
  test::writeFile(configHome / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/my \\\"dl\\\"\"");
  defaultFolder(folder, sizeof folder);
  EXPECT_EQ(std::string(folder), home("/my \"dl\"/"));
}

}  // namespace
}  // namespace dovrin
