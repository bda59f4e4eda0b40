// The looks at a header's fields that some common types need, and the walk over the common
// types that checkFile makes when asked to.
#include "repair/repair.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace dovrin {
namespace {

unsigned bigEndian16(const unsigned char* at) {
  return static_cast<unsigned>(at[0]) << 8 | at[1];
}

unsigned littleEndian16(const unsigned char* at) {
  return static_cast<unsigned>(at[1]) << 8 | at[0];
}

std::uint32_t littleEndian32(const unsigned char* at) {
  return static_cast<std::uint32_t>(littleEndian16(at + 2)) << 16 | littleEndian16(at);
}

}  // namespace

// 11 bits of frame sync, a version that is not the reserved one, Layer III; a bit rate that is
// neither "free" nor the forbidden one, a sampling frequency that is not the reserved one, and
// an emphasis that is not the reserved one.
bool isMpegAudioFrame(const unsigned char* header) {
  const unsigned version = (header[1] >> 3) & 3;
  const unsigned layer = (header[1] >> 1) & 3;
  const unsigned bitRate = header[2] >> 4;
  const unsigned samplingFrequency = (header[2] >> 2) & 3;
  return header[0] == 0xFF && (header[1] & 0xE0) == 0xE0 && version != 1 && layer == 1 &&
         bitRate != 0 && bitRate != 15 && samplingFrequency != 3 && (header[3] & 3) != 2;
}

// 12 bits of sync and the layer 0 of ADTS; a sampling frequency of the table's thirteen, and a
// frame at least as long as its own header.
bool isAdtsFrame(const unsigned char* header) {
  const bool crc = (header[1] & 1) == 0;
  const unsigned samplingFrequency = (header[2] >> 2) & 0x0F;
  const unsigned frameLength =
      (header[3] & 3u) << 11 | static_cast<unsigned>(header[4]) << 3 | header[5] >> 5;
  return header[0] == 0xFF && (header[1] & 0xF6) == 0xF0 && samplingFrequency <= 12 &&
         frameLength >= (crc ? 9u : 7u);
}

// The tag's flags leave the bits that no version defines clear, and its size is four bytes of
// seven bits each.
bool isId3Tag(const unsigned char* header) {
  if ((header[5] & 0x0F) != 0) return false;
  for (std::size_t i = 6; i < 10; ++i) {
    if (header[i] >= 0x80) return false;
  }
  return true;
}

// The table directory's search fields are what its count of tables makes them: the largest
// power of two not above it, times 16; its exponent; and the rest of the count times 16.
bool isFontDirectory(const unsigned char* header) {
  const unsigned tables = bigEndian16(header + 4);
  if (tables == 0) return false;
  unsigned exponent = 0;
  while ((2u << exponent) <= tables) ++exponent;
  const unsigned searchRange = 16u << exponent;
  return bigEndian16(header + 6) == searchRange && bigEndian16(header + 8) == exponent &&
         bigEndian16(header + 10) == tables * 16 - searchRange;
}

// At least one image; the first entry's reserved byte clear, at most one colour plane, a count
// of bits a pixel that pictures have, and its image after the directory.
bool isIconDirectory(const unsigned char* header) {
  const unsigned images = littleEndian16(header + 4);
  const unsigned bits = littleEndian16(header + 12);
  const bool pictureBits = bits == 0 || bits == 1 || bits == 2 || bits == 4 || bits == 8 ||
                           bits == 16 || bits == 24 || bits == 32;
  return images != 0 && header[9] == 0 && littleEndian16(header + 10) <= 1 && pictureBits &&
         littleEndian32(header + 14) != 0 && littleEndian32(header + 18) >= 6 + 16 * images;
}

// Flags that name a largest code of 9 to 16 bits, and no bit that compress leaves unused.
bool isCompressHeader(const unsigned char* header) {
  const unsigned bits = header[2] & 0x1F;
  return (header[2] & 0x60) == 0 && bits >= 9 && bits <= 16;
}

namespace {

constexpr std::size_t kCommonRows = std::size(kCommonTypes);
static_assert(kCommonRows < 256, "the index below counts rows in a byte");

// The rows of kCommonTypes by the first byte of their first clue, in table order within each
// byte: rows[start[b]] up to rows[start[b + 1]] begin with the byte b.
struct RowsByFirstByte {
  std::uint8_t start[257];
  std::uint8_t rows[kCommonRows];
};

constexpr RowsByFirstByte indexByFirstByte() {
  RowsByFirstByte index{};
  std::size_t counts[256]{};
  for (const CommonType& row : kCommonTypes)
    ++counts[static_cast<unsigned char>(row.clues[0].bytes[0])];
  for (std::size_t b = 0; b < 256; ++b) {
    index.start[b + 1] = static_cast<std::uint8_t>(index.start[b] + counts[b]);
  }
  std::size_t next[256]{};
  for (std::size_t b = 0; b < 256; ++b) next[b] = index.start[b];
  for (std::size_t i = 0; i < kCommonRows; ++i) {
    const auto b = static_cast<unsigned char>(kCommonTypes[i].clues[0].bytes[0]);
    index.rows[next[b]++] = static_cast<std::uint8_t>(i);
  }
  return index;
}

constexpr bool everyFirstClueOpensTheHeader() {
  for (const CommonType& row : kCommonTypes) {
    if (row.clues[0].offset != 0) return false;
  }
  return true;
}
static_assert(everyFirstClueOpensTheHeader(), "the walk finds a row by the header's first byte");

constexpr RowsByFirstByte kRowsByFirstByte = indexByFirstByte();

// The rows exclude each other, so the first that the header carries is the only one. Every
// file that none of the four is comes here, so only the rows that its first byte can begin are
// looked at.
RepairOutcome planCommonTypes(const char* path, const unsigned char* header, char* newName,
                              bool* tooLong) {
  const unsigned char first = header[0];
  for (std::size_t i = kRowsByFirstByte.start[first]; i < kRowsByFirstByte.start[first + 1]; ++i) {
    const CommonType& row = kCommonTypes[kRowsByFirstByte.rows[i]];
    if (carries(header, row)) return detail::planCommonType(path, header, row, newName, tooLong);
  }
  return RepairOutcome::Unchanged;
}

}  // namespace

void recogniseCommonTypes(bool recognise) {
  detail::planFurther(recognise ? &planCommonTypes : nullptr);
}

}  // namespace dovrin
