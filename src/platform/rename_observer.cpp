// The renames a run asks for, to MoveFileA or to the program's observer: the same on every
// system.
#include "platform/platform.h"

namespace dovrin::platform {
namespace {

RenameObserver gRenameObserver = nullptr;

}  // namespace

void setRenameObserver(RenameObserver observer) {
  gRenameObserver = observer;
}

int renameFile(const char* existingName, const char* newName) {
  return gRenameObserver != nullptr ? gRenameObserver(existingName, newName)
                                    : MoveFileA(existingName, newName);
}

}  // namespace dovrin::platform
