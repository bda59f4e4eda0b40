// tryRepair over any path and header, every row, every set of name rules. Input: one byte of
// choices (bits 0-1 the row, bit 2 backslash for '/', bit 3 the row's magic laid over the
// header, bit 4 the lead bytes of code page 932), 32 header bytes, then the path.
#include <cstdint>
#include <cstring>

#include "fuzz/capture_platform.h"
#include "fuzz/fuzz_check.h"
#include "repair/names.h"
#include "repair/repair.h"

using namespace dovrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + kHeaderSize) return 0;
  const FileSignature& row = kSignatures[data[0] & 3];
  fuzz::useNameRules(
      makeNameRules((data[0] & 4) ? '\\' : '/', (data[0] & 16) ? kShiftJisLeadRanges : nullptr));
  unsigned char header[kHeaderSize];
  std::memcpy(header, data + 1, kHeaderSize);
  if (data[0] & 8) std::memcpy(header + row.offset, row.magic, std::strlen(row.magic));

  // The path exactly as long as the input gives it, so a read past it is caught.
  const std::size_t length =
      strnlen(reinterpret_cast<const char*>(data) + 1 + kHeaderSize, size - 1 - kHeaderSize);
  char* path = new char[length + 1];
  std::memcpy(path, data + 1 + kHeaderSize, length);
  path[length] = '\0';

  fuzz::gRenames.count = 0;
  const RepairOutcome outcome =
      tryRepair(path, header + row.offset, row.magic, row.extension, row.flags);
  const auto& renames = fuzz::gRenames;
  FUZZ_CHECK(renames.count <= 1);
  FUZZ_CHECK((outcome == RepairOutcome::Renamed) == (renames.count == 1));
  if (renames.count == 1) {
    const char* newName = renames.to[0];
    const std::size_t newLength = std::strlen(newName);
    FUZZ_CHECK(std::strcmp(renames.from[0], path) == 0);
    FUZZ_CHECK(newLength < platform::kMaxPath);
    FUZZ_CHECK(std::strcmp(newName, path) != 0);
    // The folder part stays byte for byte, and no separator enters the new file name: the
    // rename cannot leave its folder.
    const NameRules& rules = platform::nameRules();
    const std::size_t folder = static_cast<std::size_t>(fileNamePart(path, rules) - path);
    FUZZ_CHECK(newLength > folder && std::memcmp(newName, path, folder) == 0);
    FUZZ_CHECK(fileNamePart(newName, rules) == newName + folder);
    if (rules.separator == '/') {
      // The same as the kernel sees it: it splits at every '/' byte, whatever the code page.
      const char* slash = std::strrchr(path, '/');
      const std::size_t kernelFolder =
          slash != nullptr ? static_cast<std::size_t>(slash - path) + 1 : 0;
      FUZZ_CHECK(std::memcmp(newName, path, kernelFolder) == 0);
      FUZZ_CHECK(std::strchr(newName + kernelFolder, '/') == nullptr);
    }
    // It ends in a dot and three letters: the type's, or a volume number from the name.
    FUZZ_CHECK(newLength >= 4 && newName[newLength - 4] == '.');
  }
  if (outcome == RepairOutcome::Skipped) FUZZ_CHECK(renames.count == 0);
  delete[] path;
  return 0;
}
