// The run watch: what a program may put between the runs and the files.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace dovrin {

// A program may stand between the runs and the files (the native program's -v and -n do).
// Once set, the watch gets each rename in place of MoveFileA, and gives what MoveFileA would
// give, having asked it for the rename or not; where it has them, each open in place of
// OpenFile and each look at a name's attributes in place of GetFileAttributesA, giving what
// those would give of the files as its own account has them; and it may pass over a match
// of a pattern (one its renames took, a file renamed already), which the search then goes on
// from. It may be told what a run passes over, with why (an errno value; 0: the one the last
// call of the layer left, on POSIX in errno). The runs reach the
// files through the calls below; with no watch they are the calls they stand for.
struct RunWatch {
  int (*rename)(const char* existingName, const char* newName);
  platform::HFile (*open)(const char* path);         // null: OpenFile
  std::uint32_t (*attributes)(const char* path);     // null: GetFileAttributesA
  bool (*passesOver)(const char* path);              // null: no match is passed over
  void (*passedOver)(const char* name, int reason);  // null: not told
};
void setRunWatch(const RunWatch* watch);  // null: none
int renameFile(const char* existingName, const char* newName);
platform::HFile openFile(const char* path);
// platform::readHeader, with the file opened by openFile: the read a pass judges a file by.
int readFileHeader(const char* path, unsigned char* header, std::uint32_t size,
                   std::uint32_t* delivered);
std::uint32_t fileAttributes(const char* path);
bool passesOver(const char* path);
void tellPassedOver(const char* name, int reason);

}  // namespace dovrin
