/*
 * Turns the command line into one Options value and words the help and misuse texts that go with
 * it. A single pass over argv sets flags, gathers the file names at the front and stops early once
 * the action is settled; what depends on the whole line is checked after the loop. Nothing is
 * printed here: the caller looks at the action and asks for the matching text, which is translated
 * at that moment. The folder and the culprit point into the argument strings, so those must
 * outlive the result.
 */
#include "programs/posix/options.h"

#include <cstring>

#include "base/bounded_text.h"
#include "platform/platform.h"
#include "platform/posix/messages.h"
#include "programs/posix/shell_quote.h"

namespace dovrin {
namespace {

// An array, not a pointer, so that sizeof gives its length at compile time.
constexpr char kFolder[] = "folder";

// Works on a copy: flags read before the fault stay set in the result.
Options misused(Options options, Options::Misuse misuse, const char* culprit) {
  options.action = Options::Action::Misuse;
  options.misuse = misuse;
  options.culprit = culprit;
  return options;
}

Options decided(Options options, Options::Action action) {
  options.action = action;
  return options;
}

// The one usage line, the same in --help and after a misuse, in every language.
constexpr char kUsage[] = "dovrin [-anv] [--folder DIR | [--] FILE...]";

constexpr const char* kHelpText = platform::translatable(
    // TRANSLATORS: %s is the usage line, "dovrin [-anv] [--folder DIR | [--] FILE...]".
    "Usage: %s\n"
    "  or:  dovrin -h | -V\n"
    "Give each FILE the extension that matches its content: RAR, ZIP, LHA or MP3.\n"
    "Without FILE, check every plain file of DIR, or of a folder it asks for.\n"
    "\n"
    "  -a, --all-types   also PDF, images, audio, video, compressed files and fonts\n"
    "  -n, --no-act      rename nothing; print what -v would print\n"
    "  -v, --verbose     print each rename, and each one the system refused\n"
    "      --folder DIR  check DIR without asking, and without remembering it\n"
    "  -h, --help        print this help and exit\n"
    "  -V, --version     print the version and exit\n"
    "\n"
    "Exit status: 0; 1 when the folder cannot be scanned or what it prints cannot be\n"
    "written; 2 for a wrong option.\n"
    "The manual, dovrin(1), gives the rules.\n");

}  // namespace

void describeHelp(char* text, std::size_t size) {
  BoundedText(text, size).appendFilled(platform::translate(kHelpText), {kUsage});
}

Options parseOptions(int argc, char** argv) {
  Options options;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    char* argument = argv[i];
    // The order of the tests matters: an empty argument fails the '-' test and counts as a file
    // before its second byte is looked at.
    if (optionsEnded || argument[0] != '-' || argument[1] == '\0') {
      // With "-v a -n b", a moves to argv[1] and b to argv[2].
      argv[++options.fileCount] = argument;  // never ahead of i: only options are overwritten
      continue;
    }
    if (argument[1] != '-') {
      // Letters act one by one, so "-nh" asks for help with noAct already set, and "-hx" gives
      // help before x is seen.
      for (const char* letter = argument + 1; *letter != '\0'; ++letter) {
        switch (*letter) {
          case 'n':
            options.noAct = true;
            break;
          case 'v':
            options.verbose = true;
            break;
          case 'a':
            options.allTypes = true;
            break;
          case 'h':
            return decided(options, Options::Action::Help);
          case 'V':
            return decided(options, Options::Action::Version);
          default:
            // The culprit is the whole argument, as in "-nx", not the letter alone.
            return misused(options, Options::Misuse::UnknownOption, argument);
        }
      }
      continue;
    }

    const char* name = argument + 2;
    // Six: sizeof counts the terminator too.
    const std::size_t folderLength = sizeof kFolder - 1;
    if (name[0] == '\0') {
      optionsEnded = true;
    } else if (std::strcmp(name, "no-act") == 0) {
      options.noAct = true;
    } else if (std::strcmp(name, "verbose") == 0) {
      options.verbose = true;
    } else if (std::strcmp(name, "all-types") == 0) {
      options.allTypes = true;
    } else if (std::strcmp(name, "help") == 0) {
      return decided(options, Options::Action::Help);
    } else if (std::strcmp(name, "version") == 0) {
      return decided(options, Options::Action::Version);
    } else if (std::strncmp(name, kFolder, folderLength) == 0 &&
               (name[folderLength] == '\0' || name[folderLength] == '=')) {
      // A null pointer means not given yet, so an empty name from "--folder=" still counts as the
      // first one.
      if (options.folder != nullptr) {
        return misused(options, Options::Misuse::FolderTwice, argument);
      }
      if (name[folderLength] == '=') {
        options.folder = name + folderLength + 1;
      } else if (i + 1 < argc) {
        // Stepping i here keeps the loop from reading the name as an option or a file: after
        // "--folder --", options go on.
        options.folder = argv[++i];
      } else {
        return misused(options, Options::Misuse::FolderWithoutName, argument);
      }
    } else {
      return misused(options, Options::Misuse::UnknownOption, argument);
    }
  }
  if (options.folder != nullptr && options.fileCount > 0) {
    // The loop has moved the files forward, so argv[1] is the first file even when --folder came
    // before it: x for "--folder d x".
    return misused(options, Options::Misuse::FolderAndFiles, argv[1]);
  }
  return options;
}

void describeMisuse(const Options& options, char* line, std::size_t size) {
  // The culprit quoted, so that the message stays one line whatever the argument holds; one
  // too long to quote here is left unnamed.
  char quoted[quotedSize(platform::kMaxPath)];
  const char* culprit = "";
  // The length test keeps the quoted form within its buffer, which is sized for a path of
  // kMaxPath.
  if (options.culprit != nullptr && std::strlen(options.culprit) < platform::kMaxPath) {
    quoteForShell(options.culprit, quoted);
    culprit = quoted;
  }
  const char* problem = "";
  switch (options.misuse) {
    case Options::Misuse::UnknownOption:
      problem = platform::translatable("unknown option %s");
      break;
    case Options::Misuse::FolderWithoutName:
      problem = platform::translatable("--folder needs a folder");
      break;
    case Options::Misuse::FolderTwice:
      problem = platform::translatable("--folder given twice");
      break;
    case Options::Misuse::FolderAndFiles:
      problem = platform::translatable("--folder and a file argument together: %s");
      break;
    case Options::Misuse::None:
      break;
  }
  char told[quotedSize(platform::kMaxPath) + 128];
  // Filled in two steps, since only some problems have a place for the culprit: the finished
  // problem then goes into the outer line as one piece.
  BoundedText(told).appendFilled(platform::translate(problem), {culprit});
  BoundedText(line, size)
      .appendFilled(
          // TRANSLATORS: the first %s is what was wrong with the command line, one of the
          // lines above; the second is the usage line, as --help shows it.
          platform::translate("dovrin: %s; usage: %s\n"), {told, kUsage});
}

}  // namespace dovrin
