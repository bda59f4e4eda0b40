// A name that namesItsOwnEntry accepts, put after a folder, never leads the rename out of that
// folder, under the backslash with code page 932 and with a single-byte code page. Input: one
// byte of choices (bit 0 the lead bytes of code page 932, bit 1 the row's magic laid over the
// header, bit 2 a folder whose last character has 0x5C as second byte), one byte choosing the
// row of kSignatures, 32 header bytes, then the name.
#include <cstdint>
#include <cstring>
#include <iterator>

#include "fuzz/capture_platform.h"
#include "fuzz/fuzz_check.h"
#include "repair/names.h"
#include "repair/repair.h"
#include "runs/listed_name.h"

using namespace dovrin;

namespace {

constexpr const char* kFolders[] = {"C:\\dl\\", "C:\\x\x95\x5C\\"};

// Whether `name` holds a byte that Windows takes as path syntax, read as Windows converts it:
// a lead byte takes a second byte along, whatever the name rules of the program.
bool holdsPathSyntax(const char* name, const NameRules& rules) {
  for (const auto* at = reinterpret_cast<const unsigned char*>(name); *at != 0; ++at) {
    if (rules.leadByte[*at] && isSecondByte(at[1])) {
      ++at;
    } else if (*at == '\\' || *at == '/' || *at == ':') {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kPrefix = 2 + kHeaderSize;
  if (size < kPrefix) return 0;
  const FileSignature& row = kSignatures[data[1] % std::size(kSignatures)];
  const NameRules rules = makeNameRules('\\', (data[0] & 1) ? kShiftJisLeadRanges : nullptr);
  fuzz::useNameRules(rules);
  unsigned char header[kHeaderSize];
  std::memcpy(header, data + 2, kHeaderSize);
  if (data[0] & 2) std::memcpy(header + row.offset, row.magic, std::strlen(row.magic));
  const char* folder = kFolders[(data[0] >> 2) & 1];
  const std::size_t folderLength = std::strlen(folder);

  const char* input = reinterpret_cast<const char*>(data) + kPrefix;
  const std::size_t nameLength = strnlen(input, size - kPrefix);
  if (folderLength + nameLength >= platform::kMaxPath) return 0;
  char path[platform::kMaxPath];
  std::memcpy(path, folder, folderLength);
  std::memcpy(path + folderLength, input, nameLength);
  path[folderLength + nameLength] = '\0';
  const char* name = path + folderLength;
  if (!namesItsOwnEntry(name, rules)) return 0;

  FUZZ_CHECK(fileNamePart(path, rules) == name);
  FUZZ_CHECK(!holdsPathSyntax(name, rules));
  fuzz::gRenames.count = 0;
  tryRepair(path, header + row.offset, row);
  if (fuzz::gRenames.count == 1) {
    const char* newName = fuzz::gRenames.to[0];
    FUZZ_CHECK(std::memcmp(newName, folder, folderLength) == 0);
    FUZZ_CHECK(fileNamePart(newName, rules) == newName + folderLength);
    FUZZ_CHECK(!holdsPathSyntax(newName + folderLength, rules));
  }
  return 0;
}
