#include "base/bounded_text.h"
#include "platform/platform.h"
#include "repair/repair.h"
#include "runs/listed_name.h"
#include "runs/runs.h"

namespace dovrin {
namespace {

constexpr std::uint32_t kSkipMask =
    platform::kAttributeDirectory | platform::kAttributeHidden | platform::kAttributeTemporary;

constexpr char kEveryEntry[] = "*.*";

}  // namespace

void scanFolder(const char* folderPath) {
  // The folder path unchanged, then a separator and "*.*": a path that ends in a separator
  // gives two in a row, which the search takes as one.
  char pattern[platform::kFullPathSize];
  if (!BoundedText(pattern)
           .append(folderPath)
           .append(platform::nameRules().separator)
           .append(kEveryEntry)
           .fits()) {
    return;
  }

  // The bare names below resolve against the current directory, so without it they would
  // name files of some other folder.
  if (platform::SetCurrentDirectoryA(folderPath) == 0) return;

  platform::FindData entry;
  const platform::FindHandle search = platform::FindFirstFileA(pattern, &entry);
  if (search == nullptr) return;
  platform::beginReadAhead(search);
  do {
    platform::advanceReadAhead(search);
    // A name that would reach another entry (in another folder, even) is passed over.
    if ((entry.dwFileAttributes & kSkipMask) == 0 &&
        namesItsOwnEntry(entry.cFileName, platform::nameRules())) {
      checkFile(entry.cFileName);
    }
  } while (platform::FindNextFileA(search, &entry) != 0);
  platform::endReadAhead();
  platform::FindClose(search);
}

void runFolder(const char* path) {
  // Made absolute first: the scan changes the current directory before it lists the folder.
  char folder[platform::kFullPathSize];
  char* filePart = nullptr;
  const std::uint32_t length = platform::GetFullPathNameA(path, sizeof folder, folder, &filePart);
  if (length == 0 || length >= sizeof folder) return;
  scanFolder(folder);
}

}  // namespace dovrin
