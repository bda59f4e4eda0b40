// The native program's entry. The shell has split the command line already, so each argument
// is exactly one token: names holding blanks, quotes or line feeds arrive whole.
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "base/bounded_text.h"
#include "platform/platform.h"
#include "platform/posix/files.h"
#include "platform/posix/folder_watch.h"
#include "platform/posix/messages.h"
#include "programs/posix/options.h"
#include "programs/posix/output.h"
#include "programs/posix/rename_report.h"
#include "programs/posix/shell_quote.h"
#include "repair/repair.h"
#include "runs/read_ahead.h"
#include "runs/runs.h"
#include "version.h"

namespace {

using dovrin::writeText;

// DOVRIN_READ_AHEAD=0 turns the read-ahead off, =1 has it start wherever a pass is long enough:
// for comparing runs with and without it.
dovrin::ReadAheadMode readAheadMode() {
  using dovrin::ReadAheadMode;
  const char* setting = std::getenv("DOVRIN_READ_AHEAD");
  if (setting == nullptr) return ReadAheadMode::WhereItHelps;
  if (std::strcmp(setting, "0") == 0) return ReadAheadMode::Never;
  return std::strcmp(setting, "1") == 0 ? ReadAheadMode::Always : ReadAheadMode::WhereItHelps;
}

bool gFolderRefused = false;

// A folder run whose folder cannot be scanned has done nothing the user asked for: said on
// standard error whatever the options, and the exit code is 1.
void tellFolderRefused(const char* folder, int reason) {
  gFolderRefused = true;
  char quoted[dovrin::quotedSize(dovrin::platform::kMaxPath)];
  if (std::strlen(folder) >= dovrin::platform::kMaxPath) {
    folder = dovrin::platform::translate("(a name longer than a path is held)");
  }
  dovrin::quoteForShell(folder, quoted);
  char line[sizeof quoted + 512];
  dovrin::BoundedText(line).appendFilled(
      dovrin::platform::translate("dovrin: cannot scan %s: %s\n"),
      {quoted, dovrin::platform::describeError(reason)});
  writeText(STDERR_FILENO, line);
}

// 1 when a folder could not be scanned, a rename left a name over, or some of what was meant
// for standard output could not be written, as coreutils tells.
int finish() {
  const int error = dovrin::outputError();
  if (error == 0) return gFolderRefused || dovrin::renamesLeftNamesOver() ? 1 : 0;
  char line[512];
  dovrin::BoundedText(line).appendFilled(dovrin::platform::translate("dovrin: write error: %s\n"),
                                         {dovrin::platform::describeError(error)});
  writeText(STDERR_FILENO, line);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // If the reader of standard output or standard error has gone, a write fails with EPIPE and
  // the run goes on: the terminal question still reads its answer, and a -v run still makes
  // every rename, then exits with 1 as a failed write asks. SIGPIPE would end it half-way.
  std::signal(SIGPIPE, SIG_IGN);
  // While the descriptors are all free: the race-free open keeps /proc/self/fd open.
  dovrin::platform::prepareRegularOpen();
  // The charset names are read and written in, and the language of what is said.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  dovrin::platform::findCatalogues();
  dovrin::platform::fixNameRules();
  const dovrin::Options options = dovrin::parseOptions(argc, argv);
  using Action = dovrin::Options::Action;
  switch (options.action) {
    case Action::Help: {
      char help[4096];  // the English takes a quarter of it
      dovrin::describeHelp(help, sizeof help);
      writeText(STDOUT_FILENO, help);
      return finish();
    }
    case Action::Version:
      writeText(STDOUT_FILENO, "dovrin ");
      writeText(STDOUT_FILENO, dovrin::kVersion);
      writeText(STDOUT_FILENO, "\n");
      return finish();
    case Action::Misuse: {
      char line[dovrin::quotedSize(dovrin::platform::kMaxPath) + 128];
      dovrin::describeMisuse(options, line, sizeof line);
      writeText(STDERR_FILENO, line);
      return 2;
    }
    case Action::Run:
      break;
  }

  using dovrin::RenameReport;
  dovrin::reportRenames(options.noAct     ? RenameReport::WithoutRenaming
                        : options.verbose ? RenameReport::Renames
                                          : RenameReport::Silent);
  dovrin::passReadAhead().setMode(readAheadMode());
  if (options.allTypes) dovrin::recogniseCommonTypes(true);
  if (options.folder != nullptr || options.fileCount == 0) {
    dovrin::platform::watchFolders(tellFolderRefused);
  }
  if (options.folder != nullptr) {
    dovrin::runFolder(options.folder);
  } else if (options.fileCount == 0) {
    dovrin::runInteractive(!options.noAct);  // a run that acts on nothing stores nothing
  } else {
    dovrin::runArguments(options.fileCount, argv + 1);
  }
  return finish();
}
