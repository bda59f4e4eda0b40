#include "runs/runs.h"

namespace dovrin {

// The folder question and the settings store come next; until then an empty command line
// does nothing.
void runInteractive() {}

}  // namespace dovrin
