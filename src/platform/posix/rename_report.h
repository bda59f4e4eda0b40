// What the native program prints about renames (its -v and -n), and how it writes what it
// prints. POSIX only: the program's entry chooses before a run, and MoveFileA reports, so the
// core gains no printing and the Windows program has none.
#pragma once

#include <cstddef>

namespace dovrin::platform {

enum class RenameReport : unsigned char {
  Silent,           // rename; print nothing (the default)
  Renames,          // rename; each rename on standard output, each refusal on standard error
  WithoutRenaming,  // rename nothing; print what Renames would, as far as it can be known
};

void setRenameReport(RenameReport report);

// Writes `count` bytes to the descriptor, retrying short writes. A failed write to standard
// output is remembered (see outputError); one to standard error has nowhere to be told.
void writeText(int descriptor, const char* text, std::size_t count);
void writeText(int descriptor, const char* text);

// 0 when all that was meant for standard output was written, else the errno of the first
// write there that failed.
int outputError();

// ---- The layer's own -----------------------------------------------------------------------

inline RenameReport gRenameReport = RenameReport::Silent;

// MoveFileA under -v or -n.
int reportedMove(const char* existingName, const char* newName);

// MoveFileA's rename itself, which never replaces a name. On failure errno says why.
int moveWithoutReplacing(const char* existingName, const char* newName);

}  // namespace dovrin::platform
