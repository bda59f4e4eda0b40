#include "runs/runs.h"

namespace dovrin {

int WinMain(void* /*instance*/, void* /*previousInstance*/, const char* commandTail,
            int /*showFlag*/) {
  if (commandTail != nullptr && commandTail[0] != '\0') {
    runCommandLine(commandTail);
  } else {
    runInteractive();
  }
  return 0;
}

}  // namespace dovrin
