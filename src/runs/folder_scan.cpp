#include "platform/platform.h"
#include "repair/repair.h"
#include "runs/listed_name.h"
#include "runs/read_ahead.h"
#include "runs/runs.h"

namespace dovrin {
namespace {

// Folders, hidden and temporary entries; and files that are not on the machine (a cloud
// drive's placeholders, files moved to remote storage): reading their first bytes would
// fetch them, so a pass over a folder would download every file in it.
constexpr std::uint32_t kSkipMask = platform::kAttributeDirectory | platform::kAttributeHidden |
                                    platform::kAttributeTemporary | platform::kAttributeOffline |
                                    platform::kAttributeRecallOnOpen |
                                    platform::kAttributeRecallOnDataAccess;

constexpr char kEveryEntry[] = "*.*";

// A name that would reach another entry (in another folder, even) is passed over.
bool examined(const platform::FindData& entry) {
  return (entry.dwFileAttributes & kSkipMask) == 0 &&
         namesItsOwnEntry(entry.cFileName, platform::nameRules());
}

}  // namespace

void scanFolder(const char* folderPath) {
  // The bare names below resolve against the current directory, so without it they would
  // name files of some other folder. The listing is relative to it as well: the folder's path
  // with a separator and "*.*" behind it can be longer than a search pattern may be (from 256
  // characters on Windows) where the folder itself is still a current directory.
  if (platform::SetCurrentDirectoryA(folderPath) == 0) return;

  platform::FindData entry;
  const platform::FindHandle search = platform::FindFirstFileA(kEveryEntry, &entry);
  if (search == nullptr) return;
  ReadAhead& pass = passReadAhead();
  pass.beginFolder(search, &entry, examined);
  const char* name;
  const HeaderRead* early;
  while (pass.nextEntry(&name, &early)) {
    if (ReadAhead::kWorkers > 0 && early != nullptr) {
      checkFile(name, *early);
    } else {
      checkFile(name);
    }
  }
  pass.end();
  platform::FindClose(search);
}

void runFolder(const char* path) {
  // As given: the scan makes it the current directory and lists that, so a relative path
  // serves in a folder of any depth.
  scanFolder(path);
}

}  // namespace dovrin
