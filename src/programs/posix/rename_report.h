// What the native program prints of the renames a run asks for: its -v and -n, which watch
// the runs through the rename observer, so that the runs and the layer below print nothing.
#pragma once

namespace dovrin {

enum class RenameReport : unsigned char {
  Silent,           // rename; print nothing (the default)
  Renames,          // rename; each rename on standard output, each refusal on standard error
  WithoutRenaming,  // rename nothing; print what Renames would, as far as it can be known
};

// Watches the renames of the runs that follow as `report` says.
void reportRenames(RenameReport report);

// Whether a rename of the run failed half-way, leaving a file with a second name (or another
// file under a name of the program's own), which -v tells; the run then exits with 1.
bool renamesLeftNamesOver();

}  // namespace dovrin
