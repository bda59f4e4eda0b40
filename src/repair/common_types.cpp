// The looks at a header's fields that some common types need, the look into a ZIP's first
// entries, and the walk over the common types that checkFile makes when asked to.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "platform/platform.h"
#include "repair/names.h"
#include "repair/repair.h"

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

// ---- A ZIP's first entries ----

constexpr std::uint64_t kLocalHeaderSize = 30;  // a local file header, before its name
constexpr unsigned kDataDescriptorFollows = 1u << 3;
constexpr std::uint32_t kZip64Size = 0xFFFFFFFF;
constexpr std::uint64_t kNowhere = ~std::uint64_t{0};

// One entry whose local header and name lie within the bytes read; positions count from the
// file's start.
struct ZipEntry {
  const unsigned char* name;
  std::uint64_t nameLength;
  unsigned method;
  std::uint32_t storedSize;  // compressed
  std::uint32_t size;
  std::uint64_t dataAt;
  std::uint64_t next;  // where the next local header lies; kNowhere where that is not known
};

bool isLocalHeader(const unsigned char* at) {
  return at[0] == 'P' && at[1] == 'K' && at[2] == 3 && at[3] == 4;
}

// The entry whose local header lies at `at` of the `size` bytes read, where it and its name
// lie within them. Where the sizes follow the data (a data descriptor), the next header is
// the next signature within the bytes read.
bool entryAt(const unsigned char* bytes, std::uint64_t size, std::uint64_t at, ZipEntry* entry) {
  if (at + kLocalHeaderSize > size || !isLocalHeader(bytes + at)) return false;
  const unsigned char* header = bytes + at;
  entry->nameLength = littleEndian16(header + 26);
  if (at + kLocalHeaderSize + entry->nameLength > size) return false;
  entry->name = header + kLocalHeaderSize;
  entry->method = littleEndian16(header + 8);
  entry->storedSize = littleEndian32(header + 18);
  entry->size = littleEndian32(header + 22);
  entry->dataAt = at + kLocalHeaderSize + entry->nameLength + littleEndian16(header + 28);
  const bool sizesFollow = (littleEndian16(header + 6) & kDataDescriptorFollows) != 0;
  entry->next = kNowhere;
  if (sizesFollow && entry->storedSize == 0) {
    for (std::uint64_t next = entry->dataAt; next + 4 <= size; ++next) {
      if (isLocalHeader(bytes + next)) {
        entry->next = next;
        break;
      }
    }
  } else if (entry->storedSize != kZip64Size) {
    entry->next = entry->dataAt + entry->storedSize;
  }
  return true;
}

bool nameStartsWith(const ZipEntry& entry, const char* text) {
  std::uint64_t i = 0;
  for (; text[i] != '\0'; ++i) {
    if (i == entry.nameLength || entry.name[i] != static_cast<unsigned char>(text[i])) return false;
  }
  return true;
}

bool isNamed(const ZipEntry& entry, const char* name) {
  std::uint64_t length = 0;
  while (name[length] != '\0') ++length;
  return entry.nameLength == length && nameStartsWith(entry, name);
}

// The parts every Office Open XML package has, whatever its application: what their producers
// write first.
bool isPackagePart(const ZipEntry& entry) {
  return isNamed(entry, "[Content_Types].xml") || isNamed(entry, "_rels/.rels") ||
         nameStartsWith(entry, "docProps/") || nameStartsWith(entry, "customXml/");
}

// A first entry "mimetype", stored, whose bytes are a row's MIME type, whole, within those read.
const ZipFormat* byMimeType(const unsigned char* bytes, std::uint64_t size, const ZipEntry& entry) {
  if (entry.method != 0 || entry.storedSize != entry.size || entry.dataAt + entry.size > size) {
    return nullptr;
  }
  const unsigned char* content = bytes + entry.dataAt;
  for (const ZipFormat& format : kZipFormatsTold) {
    if (format.mimeType == nullptr) continue;
    std::uint32_t i = 0;
    while (i < entry.size && format.mimeType[i] != '\0' &&
           content[i] == static_cast<unsigned char>(format.mimeType[i])) {
      ++i;
    }
    if (i == entry.size && format.mimeType[i] == '\0') return &format;
  }
  return nullptr;
}

}  // namespace

const ZipFormat* zipFormatOf(const unsigned char* header, std::size_t size, const char* extension) {
  ZipEntry entry;
  if (!entryAt(header, size, 0, &entry)) return nullptr;
  if (isNamed(entry, "mimetype")) return byMimeType(header, size, entry);
  if (!isPackagePart(entry)) return nullptr;
  // An Office Open XML package: after its own parts, its application's. Each header lies
  // further in than the one before, so the walk ends within the bytes read.
  while (entry.next != kNowhere && entryAt(header, size, entry.next, &entry)) {
    if (isPackagePart(entry)) continue;
    for (const ZipFormat& format : kZipFormatsTold) {
      if (format.partFolder != nullptr && nameStartsWith(entry, format.partFolder)) {
        return &format;
      }
    }
    return nullptr;  // a package of another kind: XPS, 3D Manufacturing, NuGet
  }
  // The application's parts lie beyond the bytes read: the name the file has tells it.
  if (extension == nullptr) return nullptr;
  for (const ZipFormat& format : kZipFormatsTold) {
    if (detail::isListedName(extension, format.formerNames)) return &format;
  }
  return nullptr;
}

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
// looked at; then, where none takes it, the rows whose clues lie further in.
RepairOutcome planCommonTypes(const char* path, const unsigned char* header, std::size_t size,
                              char* newName, bool* tooLong) {
  const unsigned char first = header[0];
  for (std::size_t i = kRowsByFirstByte.start[first]; i < kRowsByFirstByte.start[first + 1]; ++i) {
    const CommonType& row = kCommonTypes[kRowsByFirstByte.rows[i]];
    if (carries(header, row)) {
      return detail::planCommonType(path, header, size, row, newName, tooLong);
    }
  }
  for (const CommonType& row : kCommonTypesFurtherIn) {
    if (carries(header, row, size)) {
      return detail::planCommonType(path, header, size, row, newName, tooLong);
    }
  }
  return RepairOutcome::Unchanged;
}

// In place of the four's zip, the format built on ZIP that the first entries tell.
RepairOutcome planZipFormat(const char* path, const unsigned char* header, std::size_t size,
                            char* newName, bool* tooLong) {
  const char* dot = lastDot(path, platform::nameRules());
  const ZipFormat* format = zipFormatOf(header, size, dot != nullptr ? dot + 1 : nullptr);
  if (format == nullptr) return RepairOutcome::Unchanged;
  return detail::planZipFormat(path, *format, newName, tooLong);
}

constexpr detail::FurtherPlans kCommonTypePlans{&planZipFormat, &planCommonTypes};

}  // namespace

void recogniseCommonTypes(bool recognise) {
  detail::planFurther(recognise ? &kCommonTypePlans : nullptr);
}

}  // namespace dovrin
