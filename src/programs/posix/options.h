// The native program's command line, in the manner of coreutils: options first or among the
// files, short ones combined, "--" before names that start with '-'.
#pragma once

#include <cstddef>

namespace dovrin {

struct Options {
  enum class Action : unsigned char { Run, Help, Version, Misuse };
  enum class Misuse : unsigned char {
    None,
    UnknownOption,
    FolderWithoutName,
    FolderTwice,
    FolderAndFiles
  };

  Action action = Action::Run;
  bool verbose = false;          // -v, --verbose
  bool noAct = false;            // -n, --no-act
  bool allTypes = false;         // -a, --all-types: the common types as well as the four
  const char* folder = nullptr;  // --folder DIR: scan DIR, not the files
  int fileCount = 0;             // the file arguments: argv[1] to argv[fileCount], in order
  Misuse misuse = Misuse::None;
  const char* culprit = nullptr;  // the argument at fault, for a misuse
};

// Reads argv[1] to argv[argc - 1] from left to right. "--" ends the options; before it, an
// argument that starts with '-' is an option wherever it stands, except "-" alone, which is a
// file. --folder takes the next argument whatever it is, or the text after "--folder=". The
// first of --help, --version or a misuse decides, so nothing after it is looked at; a misuse
// only the whole line shows (--folder with files) is found last. The file arguments are moved
// to the front of argv in their order (only the pointers move), as GNU getopt does.
Options parseOptions(int argc, char** argv);

// What --help prints, translated, into `text` (`size` bytes).
void describeHelp(char* text, std::size_t size);

// The one line, its line feed included, that tells of `options.misuse` and how the program
// is used, into `line` (`size` bytes).
void describeMisuse(const Options& options, char* line, std::size_t size);

}  // namespace dovrin
