#include "support/test_support.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/platform.h"
#include "support/system.h"

namespace dovrin::test {

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const fs::path& base) {
  std::random_device entropy;
  for (;;) {
    fs::path candidate = base / ("dovrin-test-" + std::to_string(entropy()));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  removeTree(path_);
}

// Through the seam, as the program changes its directory, so the layer keeps track of it.
CurrentDirectory::CurrentDirectory(const fs::path& path) : saved_(fs::current_path()) {
  if (platform::SetCurrentDirectoryA(path.string().c_str()) == 0) std::abort();
}

CurrentDirectory::~CurrentDirectory() {
  platform::SetCurrentDirectoryA(saved_.string().c_str());
}

std::string headerOf(const FileSignature& row, std::size_t size) {
  std::string bytes(size, '\x01');
  const std::size_t magicLength = std::strlen(row.magic);
  for (std::size_t i = 0; i < magicLength && row.offset + i < size; ++i) {
    bytes[row.offset + i] = row.magic[i];
  }
  return bytes;
}

const FileSignature& row(const char* extension) {
  for (const FileSignature& candidate : kSignatures) {
    if (std::strcmp(candidate.extension, extension) == 0) return candidate;
  }
  std::abort();
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Listing listing(const fs::path& folder) {
  Listing entries;
  for (const Entry& entry : entriesBelow(folder)) {
    switch (entry.kind) {
      case EntryKind::kLink:
        entries[entry.name] = "<link>";
        break;
      case EntryKind::kFolder:
        entries[entry.name] = "<dir>";
        break;
      case EntryKind::kFile:
        entries[entry.name] = readFile(entry.path);
        break;
      case EntryKind::kOther:
        entries[entry.name] = "<other>";
        break;
    }
  }
  return entries;
}

}  // namespace dovrin::test
