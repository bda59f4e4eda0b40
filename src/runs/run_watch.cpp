/*
 * Sends the runs' file calls to the installed watch or to the platform, choosing anew at each call
 * by one shared pointer and, for optional members, by whether that member is null.
 */
#include "runs/run_watch.h"

namespace dovrin {

using namespace platform;

namespace {

// Only the address is kept, so the watch must stay alive until another, or null, is set.
const RunWatch* gWatch = nullptr;

}  // namespace

void setRunWatch(const RunWatch* watch) {
  gWatch = watch;
}

int renameFile(const char* existingName, const char* newName) {
  // The one member called without a null check of its own: a watch that is set must supply it.
  return gWatch != nullptr ? gWatch->rename(existingName, newName)
                           : MoveFileA(existingName, newName);
}

HFile openFile(const char* path) {
  return gWatch != nullptr && gWatch->open != nullptr ? gWatch->open(path) : OpenFile(path);
}

int readFileHeader(const char* path, unsigned char* header, std::uint32_t size,
                   std::uint32_t* delivered) {
  if (gWatch == nullptr || gWatch->open == nullptr)
    return readHeader(path, header, size, delivered);
  *delivered = 0;
  const HFile file = gWatch->open(path);
  // -1 tells a file that did not open from 0, one that opened but failed to read; the count is
  // already 0 here.
  if (file == kFileError) return -1;
  const int read = ReadFile(file, header, size, delivered);
  _lclose(file);
  return read != 0 ? 1 : 0;
}

std::uint32_t fileAttributes(const char* path) {
  return gWatch != nullptr && gWatch->attributes != nullptr ? gWatch->attributes(path)
                                                            : GetFileAttributesA(path);
}

bool passesOver(const char* path) {
  return gWatch != nullptr && gWatch->passesOver != nullptr && gWatch->passesOver(path);
}

void tellPassedOver(const char* name, int reason) {
  if (gWatch != nullptr && gWatch->passedOver != nullptr) gWatch->passedOver(name, reason);
}

}  // namespace dovrin
