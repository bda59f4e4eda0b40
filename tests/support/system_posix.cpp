/*
 * Gives the tests POSIX's fixed answers about names, devices and paths, and walks folders with
 * std::filesystem. The listing and the removal both take an error_code instead of throwing: an
 * error turns the iterator into the end one, so a missing folder lists as empty and is removed
 * without complaint.
 */
#include <clocale>

#include "support/system.h"

namespace dovrin::test {

const char* devicePath() {
  return "/dev/null";
}

bool namesIgnoreCase() {
  return false;
}

bool shortFilesAreRead() {
  return false;
}

bool underWine() {
  return false;
}

std::string multibyteCharacter() {
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr ? "\xE3\x81\x82" : "";
}

std::filesystem::path pathIn(const std::filesystem::path& folder, const std::string& name) {
  return folder / name;
}

std::string rootOf(const std::string&) {
  return "/";
}

std::vector<Entry> entriesBelow(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<Entry> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    // The link test comes first because is_directory and is_regular_file follow links: a link to a
    // folder would otherwise count as kFolder.
    const EntryKind kind = it->is_symlink(error)        ? EntryKind::kLink
                           : it->is_directory(error)    ? EntryKind::kFolder
                           : it->is_regular_file(error) ? EntryKind::kFile
                                                        : EntryKind::kOther;
    entries.push_back({it->path().lexically_relative(folder).generic_string(), it->path(), kind});
  }
  return entries;
}

void removeTree(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  // Tests make some entries read-only; give the owner its rights back so removal succeeds.
  for (auto it = fs::recursive_directory_iterator(folder, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // permissions follows links, so a link is left out lest its target change. A folder is reached
    // before the walk descends into it, so its rights are back in time for the next increment to
    // open it.
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(folder, ignored);
}

std::filesystem::path withoutNormalizing(const std::filesystem::path& path) {
  return path;
}

void holdToTheSystemsRules() {}  // the system the tests run on is the one the program meets

std::vector<std::string> takeMisuses() {
  return {};
}

}  // namespace dovrin::test
