// The native program's command line: what each argument is, before anything is touched.
#include "programs/posix/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dovrin {
namespace {

using Action = Options::Action;
using Misuse = Options::Misuse;

struct Case {
  std::vector<std::string> arguments;  // after the program's name
  Action action;
  bool noAct;
  bool verbose;
  const char* folder;  // null: no --folder
  std::vector<std::string> files;
  Misuse misuse = Misuse::None;
  const char* culprit = nullptr;
};

const Case kCases[] = {
    // Files, and options among them.
    {{}, Action::Run, false, false, nullptr, {}},
    {{"a", "b"}, Action::Run, false, false, nullptr, {"a", "b"}},
    {{"a", "-v", "b"}, Action::Run, false, true, nullptr, {"a", "b"}},
    {{"a", "b", "-n"}, Action::Run, true, false, nullptr, {"a", "b"}},
    {{"--no-act", "x", "--verbose"}, Action::Run, true, true, nullptr, {"x"}},
    {{"-nv", "x"}, Action::Run, true, true, nullptr, {"x"}},
    {{"-vn"}, Action::Run, true, true, nullptr, {}},
    {{"-n", "-n"}, Action::Run, true, false, nullptr, {}},
    // "--" ends the options, once; "-" alone is a file.
    {{"--", "-file.txt"}, Action::Run, false, false, nullptr, {"-file.txt"}},
    {{"a", "--", "-v", "--", "-h"}, Action::Run, false, false, nullptr, {"a", "-v", "--", "-h"}},
    {{"-v", "--"}, Action::Run, false, true, nullptr, {}},
    {{"-", "-v", "-"}, Action::Run, false, true, nullptr, {"-", "-"}},
    // --folder and its argument, whatever that looks like.
    {{"--folder", "dl"}, Action::Run, false, false, "dl", {}},
    {{"-n", "--folder=dl", "-v"}, Action::Run, true, true, "dl", {}},
    {{"--folder", "-v"}, Action::Run, false, false, "-v", {}},
    {{"--folder", "--"}, Action::Run, false, false, "--", {}},
    {{"--folder="}, Action::Run, false, false, "", {}},
    {{"--folder"},
     Action::Misuse,
     false,
     false,
     nullptr,
     {},
     Misuse::FolderWithoutName,
     "--folder"},
    {{"-v", "--folder"},
     Action::Misuse,
     false,
     true,
     nullptr,
     {},
     Misuse::FolderWithoutName,
     "--folder"},
    {{"--folder", "a", "--folder=b"},
     Action::Misuse,
     false,
     false,
     "a",
     {},
     Misuse::FolderTwice,
     "--folder=b"},
    {{"--folder", "a", "b", "c"},
     Action::Misuse,
     false,
     false,
     "a",
     {"b", "c"},
     Misuse::FolderAndFiles,
     "b"},
    {{"b", "--folder", "a"}, Action::Misuse, false, false, "a", {"b"}, Misuse::FolderAndFiles, "b"},
    {{"--folder", "a", "--", "-b"},
     Action::Misuse,
     false,
     false,
     "a",
     {"-b"},
     Misuse::FolderAndFiles,
     "-b"},
    // Unknown options, wherever they stand: long ones are never abbreviated, and only --folder
    // takes a value.
    {{"-x"}, Action::Misuse, false, false, nullptr, {}, Misuse::UnknownOption, "-x"},
    {{"a", "-nq", "b"}, Action::Misuse, true, false, nullptr, {"a"}, Misuse::UnknownOption, "-nq"},
    {{"--bogus"}, Action::Misuse, false, false, nullptr, {}, Misuse::UnknownOption, "--bogus"},
    {{"--verb"}, Action::Misuse, false, false, nullptr, {}, Misuse::UnknownOption, "--verb"},
    {{"--verbose=1"},
     Action::Misuse,
     false,
     false,
     nullptr,
     {},
     Misuse::UnknownOption,
     "--verbose=1"},
    {{"--folders", "x"},
     Action::Misuse,
     false,
     false,
     nullptr,
     {},
     Misuse::UnknownOption,
     "--folders"},
    {{"---"}, Action::Misuse, false, false, nullptr, {}, Misuse::UnknownOption, "---"},
    // The first of --help, --version and a misuse decides.
    {{"-h"}, Action::Help, false, false, nullptr, {}},
    {{"x", "--help"}, Action::Help, false, false, nullptr, {"x"}},
    {{"-V"}, Action::Version, false, false, nullptr, {}},
    {{"-hV"}, Action::Help, false, false, nullptr, {}},
    {{"-Vh"}, Action::Version, false, false, nullptr, {}},
    {{"--version", "--help"}, Action::Version, false, false, nullptr, {}},
    {{"-vh", "--bogus"}, Action::Help, false, true, nullptr, {}},
    {{"--bogus", "-h"},
     Action::Misuse,
     false,
     false,
     nullptr,
     {},
     Misuse::UnknownOption,
     "--bogus"},
    {{"-xh"}, Action::Misuse, false, false, nullptr, {}, Misuse::UnknownOption, "-xh"},
    {{"--folder", "a", "b", "-V"}, Action::Version, false, false, "a", {"b"}},
    {{"--", "-h"}, Action::Run, false, false, nullptr, {"-h"}},
    {{"--folder", "-h"}, Action::Run, false, false, "-h", {}},
};

std::string describe(const std::vector<std::string>& arguments) {
  std::string text = "dovrin";
  for (const std::string& argument : arguments) text += " [" + argument + "]";
  return text;
}

TEST(ParseOptions, TellsOptionsFromFiles) {
  for (const Case& c : kCases) {
    std::vector<std::string> storage = c.arguments;
    storage.insert(storage.begin(), "dovrin");
    std::vector<char*> argv;
    for (std::string& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    const Options options = parseOptions(argc, argv.data());
    const std::string title = describe(c.arguments);
    EXPECT_EQ(options.action, c.action) << title;
    EXPECT_EQ(options.noAct, c.noAct) << title;
    EXPECT_EQ(options.verbose, c.verbose) << title;
    if (c.folder == nullptr) {
      EXPECT_EQ(options.folder, nullptr) << title;
    } else {
      EXPECT_STREQ(options.folder, c.folder) << title;
    }
    EXPECT_EQ(options.misuse, c.misuse) << title;
    if (c.culprit == nullptr) {
      EXPECT_EQ(options.culprit, nullptr) << title;
    } else {
      EXPECT_STREQ(options.culprit, c.culprit) << title;
    }
    // Where the run finds the files: at the front of argv, in their order.
    const std::vector<std::string> files(argv.begin() + 1, argv.begin() + 1 + options.fileCount);
    EXPECT_EQ(files, c.files) << title;
  }
}

TEST(ParseOptions, AsksForTheCommonTypesOnlyWithDashA) {
  const struct {
    std::vector<std::string> arguments;
    bool allTypes;
    std::vector<std::string> files;
    Action action;
  } cases[] = {
      {{"x"}, false, {"x"}, Action::Run},
      {{"-a", "x"}, true, {"x"}, Action::Run},
      {{"x", "--all-types"}, true, {"x"}, Action::Run},
      {{"-anv", "--folder", "dl"}, true, {}, Action::Run},
      {{"-va"}, true, {}, Action::Run},
      {{"--", "-a"}, false, {"-a"}, Action::Run},
      {{"--folder", "-a"}, false, {}, Action::Run},  // the folder named "-a"
      {{"--all"}, false, {}, Action::Misuse},        // never abbreviated
      {{"--all-types=yes"}, false, {}, Action::Misuse},
      {{"-A"}, false, {}, Action::Misuse},
  };
  for (const auto& c : cases) {
    std::vector<std::string> storage = c.arguments;
    storage.insert(storage.begin(), "dovrin");
    std::vector<char*> argv;
    for (std::string& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const Options options = parseOptions(static_cast<int>(storage.size()), argv.data());
    const std::string title = describe(c.arguments);
    EXPECT_EQ(options.action, c.action) << title;
    EXPECT_EQ(options.allTypes, c.allTypes) << title;
    const std::vector<std::string> files(argv.begin() + 1, argv.begin() + 1 + options.fileCount);
    EXPECT_EQ(files, c.files) << title;
  }
}

TEST(DescribeMisuse, NamesTheArgumentOnOneLine) {
  const struct {
    Misuse misuse;
    const char* culprit;
    const char* line;
  } cases[] = {
      {Misuse::UnknownOption, "-x", "dovrin: unknown option '-x'"},
      {Misuse::UnknownOption, "--a\nb", "dovrin: unknown option '--a'$'\\n''b'"},
      {Misuse::FolderWithoutName, "--folder", "dovrin: --folder needs a folder"},
      {Misuse::FolderTwice, "--folder=b", "dovrin: --folder given twice"},
      {Misuse::FolderAndFiles, "it's", "dovrin: --folder and a file argument together: \"it's\""},
  };
  const std::string usage = "; usage: dovrin [-anv] [--folder DIR | [--] FILE...]\n";
  for (const auto& c : cases) {
    Options options;
    options.action = Action::Misuse;
    options.misuse = c.misuse;
    options.culprit = c.culprit;
    char line[512];
    describeMisuse(options, line, sizeof line);
    EXPECT_EQ(line, c.line + usage) << c.culprit;
  }
}

// --help's usage line is the one a misuse shows.
TEST(DescribeHelp, BeginsWithTheMisusesUsageLine) {
  char help[4096];
  describeHelp(help, sizeof help);
  Options options;
  options.action = Action::Misuse;
  options.misuse = Misuse::UnknownOption;
  options.culprit = "-x";
  char line[512];
  describeMisuse(options, line, sizeof line);
  const std::string misuse = line;
  const std::string shown = misuse.substr(misuse.find("; usage: ") + 9);
  EXPECT_EQ(std::string(help).substr(0, shown.size() + 7), "Usage: " + shown);
}

}  // namespace
}  // namespace dovrin
