// Helpers for tests that work on real files in a folder of their own.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/name_rules.h"
#include "repair/repair.h"

namespace dovrin::test {

namespace fs = std::filesystem;

// A fresh folder, removed with all it holds when the test ends.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const fs::path& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  // The path of `name` inside the folder, as the program spells paths.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Makes a folder the current directory for one scope.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const fs::path& path);
  ~CurrentDirectory();
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  fs::path saved_;
};

inline const NameRules kBackslash932 = makeNameRules('\\', kShiftJisLeadRanges);
inline const NameRules kSlashSingleByte = makeNameRules('/', nullptr);

// `size` bytes that carry `row`'s magic at its offset, the rest filler.
std::string headerOf(const FileSignature& row, std::size_t size = kHeaderSize);
const FileSignature& row(const char* extension);

// kHeaderSize bytes that carry `row`'s clues, the rest filler.
std::string headerOf(const CommonType& row);
// The first 32 bytes of a file of the type named, as the tools that make such files write them
// ("mp4", "m4a", "heic", ... and "tiff", "ole2", "sqlite", "elf", "pe" of the types no row has).
std::string realHeader(const std::string& type);

// One entry of a ZIP as its local header has it: its name and, stored, its bytes; or, where
// `sizesFollow`, a header whose sizes are 0 and a data descriptor after `bytes`, as a
// streaming producer writes it.
struct ZipEntryBytes {
  std::string name;
  std::string bytes;
  bool sizesFollow = false;
  unsigned method = 0;  // 0 stored, 8 deflated (the bytes then stand for deflated data)
};
// The local headers and data of `entries`, one after the other, as a ZIP begins.
std::string zipStart(const std::vector<ZipEntryBytes>& entries);

// checkFile recognises the common types while one lives.
class CommonTypesRecognised {
 public:
  CommonTypesRecognised() { recogniseCommonTypes(true); }
  ~CommonTypesRecognised() { recogniseCommonTypes(false); }
  CommonTypesRecognised(const CommonTypesRecognised&) = delete;
  CommonTypesRecognised& operator=(const CommonTypesRecognised&) = delete;
};

void writeFile(const fs::path& path, const std::string& bytes);
std::string readFile(const fs::path& path);

// Every entry below `folder`, by its path relative to it, with the content of each file
// ("<dir>" for a folder, "<other>" for anything else): what a run may change is compared whole.
using Listing = std::map<std::string, std::string>;
Listing listing(const fs::path& folder);

}  // namespace dovrin::test
