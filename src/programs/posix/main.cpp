// The native program's entry. The shell has split the command line already, so each argument
// is exactly one token: names holding blanks, quotes or line feeds arrive whole.
#include <clocale>

#include "platform/platform.h"
#include "platform/posix/read_ahead.h"
#include "runs/runs.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  dovrin::platform::fixNameRules();
  if (argc < 2) {
    dovrin::runInteractive();
  } else {
    const dovrin::platform::NamesReadAhead readAhead(argc - 1, argv + 1);
    dovrin::runArguments(argc - 1, argv + 1);
  }
  return 0;
}
