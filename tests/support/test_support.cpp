#include "support/test_support.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/platform.h"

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
  std::error_code ignored;
  // Tests make some entries read-only; give the owner its rights back so removal succeeds.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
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
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().lexically_relative(folder).generic_string();
    if (it->is_symlink(error)) {
      entries[name] = "<link>";
    } else if (it->is_directory(error)) {
      entries[name] = "<dir>";
    } else if (it->is_regular_file(error)) {
      entries[name] = readFile(it->path());
    } else {
      entries[name] = "<other>";
    }
  }
  return entries;
}

}  // namespace dovrin::test
