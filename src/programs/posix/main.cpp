// The native program's entry. The shell has split the command line already, so each argument
// is exactly one token: names holding blanks, quotes or line feeds arrive whole.
#include <clocale>
#include <csignal>

#include "platform/platform.h"
#include "runs/runs.h"

int main(int argc, char** argv) {
  // Standard error carries only the terminal question. If its reader has gone, the write
  // fails with EPIPE and the run goes on; SIGPIPE would end it before the answer is read.
  std::signal(SIGPIPE, SIG_IGN);
  std::setlocale(LC_CTYPE, "");
  dovrin::platform::fixNameRules();
  if (argc < 2) {
    dovrin::runInteractive();
  } else {
    dovrin::runArguments(argc - 1, argv + 1);
  }
  return 0;
}
