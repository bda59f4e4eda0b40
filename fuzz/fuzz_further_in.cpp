// What -a reads beyond the 32 bytes: a ZIP's first entries and the rows whose clues lie further
// in, over any bytes read. Input: one byte choosing the name's extension (none, or a former
// name of one of the ZIP formats, or another), then the bytes read, up to kLongHeaderSize.
// They are given in a buffer of exactly their size, so a look past them is caught.
#include <cstdint>
#include <cstring>
#include <iterator>

#include "fuzz/fuzz_check.h"
#include "repair/repair.h"

using namespace dovrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + kHeaderSize) return 0;
  static const char* const kExtensions[] = {nullptr, "doc", "XLS", "ppt", "vsd", "dat", "zip"};
  const char* extension = kExtensions[data[0] % std::size(kExtensions)];
  const std::size_t read = size - 1 < kLongHeaderSize ? size - 1 : kLongHeaderSize;
  auto* header = new unsigned char[read];
  std::memcpy(header, data + 1, read);

  const ZipFormat* format = zipFormatOf(header, read, extension);
  if (format != nullptr) {
    FUZZ_CHECK(format >= std::begin(kZipFormatsTold) && format < std::end(kZipFormatsTold));
    FUZZ_CHECK(read >= 30 && std::memcmp(header, "PK\x03\x04", 4) == 0);
    // A MIME type is told by the first entry alone, and lies whole within the bytes read.
    if (format->mimeType != nullptr) {
      const std::size_t length = std::strlen(format->mimeType);
      FUZZ_CHECK(read >= 30 + 8 + length && std::memcmp(header + 30, "mimetype", 8) == 0);
    }
  }
  int carried = 0;
  for (const CommonType& row : kCommonTypesFurtherIn) carried += carries(header, row, read) ? 1 : 0;
  FUZZ_CHECK(carried <= 1);
  delete[] header;
  return 0;
}
