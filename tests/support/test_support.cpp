/*
 * Builds what the tests work on: folders of their own, a borrowed current directory, file headers
 * made to order and a text picture of a folder tree. The headers come two ways: realHeader decodes
 * the first bytes of real files from a table, while the headerOf functions lay a row's own magic
 * or clues over filler, or over such a real header where the row checks more than its clues. A
 * test typically makes a TempDir, fills it through writeFile and compares what listing finds
 * afterwards. Lookups and set-up that cannot succeed abort the run rather than let a test go on
 * with wrong data.
 */
#include "support/test_support.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "platform/platform.h"
#include "support/system.h"

namespace dovrin::test {

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

// The base must exist, since only the last component is created. create_directory answers false
// for a name already taken, so the loop draws another number and never adopts a folder it did not
// make; a real failure, such as a missing base, throws and ends the loop.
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

// Goes through removeTree because tests may leave names ending in a dot or space, which have to be
// removed as stored. A folder the test already deleted is fine.
TempDir::~TempDir() {
  removeTree(path_);
}

// Through the seam, as the program changes its directory, so the layer keeps track of it.
CurrentDirectory::CurrentDirectory(const fs::path& path) : saved_(fs::current_path()) {
  // Going on in the old directory would let relative paths hit the wrong files, so the run stops
  // here.
  if (platform::SetCurrentDirectoryA(path.string().c_str()) == 0) std::abort();
}

// Nested objects unwind in reverse order, each returning to the directory it found. Declared after
// the TempDir it enters, this one is destroyed first, so the process has left the folder before it
// is removed.
CurrentDirectory::~CurrentDirectory() {
  platform::SetCurrentDirectoryA(saved_.string().c_str());
}

// The magic is measured with strlen, so it ends at its first zero byte. A size too short for the
// whole magic cuts it: with offset 4, a magic of 4 bytes and size 6, only its first two bytes are
// written, at 4 and 5.
std::string headerOf(const FileSignature& row, std::size_t size) {
  std::string bytes(size, '\x01');
  const std::size_t magicLength = std::strlen(row.magic);
  for (std::size_t i = 0; i < magicLength && row.offset + i < size; ++i) {
    bytes[row.offset + i] = row.magic[i];
  }
  return bytes;
}

// The first row with this extension wins, and the reference is to the table's own row. An
// extension not in the table aborts, as a misspelt one in a test would.
const FileSignature& row(const char* extension) {
  for (const FileSignature& candidate : kSignatures) {
    if (std::strcmp(candidate.extension, extension) == 0) return candidate;
  }
  std::abort();
}

std::string headerOf(const CommonType& row) {
  // Where the row looks at more than its clues, the bytes of a real file whose fields hold.
  const std::pair<HeaderFits, const char*> kFitting[] = {
      {isMpegAudioFrame, "mp3"}, {isAdtsFrame, "aac"},     {isId3Tag, "mp3-id3"},
      {isFontDirectory, "ttf"},  {isIconDirectory, "ico"}, {isCompressHeader, "Z"},
  };
  std::string bytes(kHeaderSize, '\x01');
  // Rows are recognized by the address of their check function. A row with none of these checks
  // keeps the filler.
  for (const auto& [fits, type] : kFitting) {
    if (row.fits == fits) bytes = realHeader(type);
  }
  // Clues go on last, so they win over the real header's bytes. Each must end within kHeaderSize,
  // as nothing here grows the string.
  for (const Clue& clue : row.clues) {
    std::size_t at = clue.offset;
    if (clue.offset == kDocType) {  // an EBML header of the doctype alone, after its ID
      // Four bytes replace four, so the length stays. They are the header's size, the two-byte
      // DocType ID 42 82 and the value's length with the top bit set, which marks a one-byte
      // length: "webm" has 4 letters and gives 0x84. The text itself then starts at byte 8.
      bytes.replace(4, 4, {'\x9F', '\x42', '\x82', static_cast<char>(0x80 | clue.length)});
      at = 8;
    }
    for (std::size_t i = 0; i < clue.length; ++i) bytes[at + i] = clue.bytes[i];
  }
  return bytes;
}

// Writes local entries one after another with no central directory, so this is only the start of
// an archive. The bytes of an entry are stored as given, whatever its method says; nothing is
// compressed here.
std::string zipStart(const std::vector<ZipEntryBytes>& entries) {
  // Appends the lowest byte first, as ZIP fields are stored: 20 in two bytes becomes 14 00.
  const auto little = [](std::string* to, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) to->push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  };
  std::string zip;
  for (const ZipEntryBytes& entry : entries) {
    const auto size = static_cast<std::uint32_t>(entry.bytes.size());
    zip += "PK\x03\x04";
    little(&zip, 20, 2);                             // version needed
    little(&zip, entry.sizesFollow ? 0x808 : 0, 2);  // flags
    little(&zip, entry.method, 2);
    little(&zip, 0, 4);           // time and date
    little(&zip, 0x12345678, 4);  // CRC, not looked at
    // Compressed size, then uncompressed size, both the length of the given bytes. When the sizes
    // follow, both are zero here and a reader finds them only in the descriptor after the data.
    little(&zip, entry.sizesFollow ? 0 : size, 4);
    little(&zip, entry.sizesFollow ? 0 : size, 4);
    little(&zip, static_cast<std::uint32_t>(entry.name.size()), 2);
    little(&zip, 0, 2);  // no extra field
    zip += entry.name + entry.bytes;
    // The data descriptor: its signature, the CRC and the two sizes left out above.
    if (entry.sizesFollow) {
      zip += "PK\x07\x08";
      little(&zip, 0x12345678, 4);
      little(&zip, size, 4);
      little(&zip, size, 4);
    }
  }
  return zip;
}

std::string realHeader(const std::string& type) {
  // Taken from files that ImageMagick, qpdf, ffmpeg, mkvmerge, flac, the compressors, Python,
  // sfnt2woff, woff2_compress, gsf, SQLite and cc made.
  static const std::map<std::string, const char*> kHex = {
      {"pdf", "255044462d312e330a25bff7a2fe0a312030206f626a0a3c3c202f5061676573"},
      {"png", "89504e470d0a1a0a0000000d4948445200000010000000100103000000253d6d"},
      {"jpg", "ffd8ffe000104a46494600010100000100010000ffdb00430003020202020203"},
      {"gif", "47494638396110001000f00000ff000000000021f90400000000002c00000000"},
      {"gif87", "47494638376110001000f00000ff00000000002c000000001000100000020e84"},
      {"webp", "524946463c000000574542505650382030000000d001009d012a100010000200"},
      {"heic", "0000001c6674797068656963000000006d696631686569636d696166000001aa"},
      {"avif", "0000001c667479706176696600000000617669666d6966316d696166000000ea"},
      {"7z", "377abcaf271c00042880826b8f000000000000005200000000000000443e124b"},
      {"gz", "1f8b08086fa5266b0003612e77617600edd7d37a180cb704e0e55537b56ddb56"},
      {"bz2", "425a6839314159265359eaec1c2d000a78ffffffffffffffffffffffffffffff"},
      {"xz", "fd377a585a000004e6d6b4460200210116000000742fe5a3e01f6b089c5d0029"},
      {"zst", "28b52ffd646c1e7566008afcfc321310f8cc01ff4f9c008017881c34a494524a"},
      {"flac", "664c614300000022100010000010bf0010bf01f400f000000fa0fb00fb61651d"},
      {"ogg", "4f6767530002000000000000000051af907e00000000ebfc5f4b01337f464c41"},
      {"wav", "52494646641f000057415645666d74201000000001000100401f0000803e0000"},
      {"avi", "52494646501e0000415649204c495354381200006864726c6176696838000000"},
      {"mp4", "0000001c6674797069736f6d0000020069736f6d69736f326d70343100000008"},
      {"m4a", "0000001c667479704d344120000002004d34412069736f6d69736f3200000008"},
      {"mov", "0000001466747970717420200000020071742020000000087769646500000734"},
      {"3gp", "0000001c6674797033677034000002003367703469736f6d69736f3200000008"},
      {"mkv", "1a45dfa3a34286810142f7810142f2810442f381084282886d6174726f736b61"},
      {"webm", "1a45dfa39f4286810142f7810142f2810442f381084282847765626d42878102"},
      {"woff", "774f4646000100000005c8fc00140000000b97a8000000000000000000000000"},
      {"woff2", "774f4632000100000003f37000140000000b975c0003f2fc0001000000000000"},
      // Taken from files that ffmpeg (LAME, its AAC encoder), ImageMagick (OpenJPEG), gcab,
      // lz4, lzip, compress, NumPy and enscript made, and from fonts that Debian ships; the EPS
      // header is the one Ghostscript's eps2write writes.
      {"mp3-id3", "49443304000000000023545353450000000f0000034c61766635392e32372e31"},
      {"mp3-id3v3", "49443303000000000023545353450000000f0000004c61766635392e32372e31"},
      {"mp3", "fffb90c400001454952055b7800b2138231b3d4000059013838137d753675105"},
      {"mp3-mpeg2", "fff370c0000000000000000000496e666f0000000f000000120000080f002323"},
      {"mp3-mpeg25", "ffe338c0000000000000000000496e666f0000000f0000000800000318005d5d"},
      {"aac", "fff15040213ffcde02004c61766335392e33372e313030000260ac5ba9507226"},
      {"aiff", "464f524d000089fe41494646434f4d4d000000120001000044e80010400eac44"},
      {"flv", "464c5601010000000900000000120000b80000000000000002000a6f6e4d6574"},
      {"wma", "3026b2758e66cf11a6d900aa0062ce6cee01000000000000050000000102a1dc"},
      {"au", "2e736e6400000020000089d0000000030000ac44000000010000000000000000"},
      {"wv", "7776706b8a1f000010040000e844000000000000e84400000518bc046cd846cc"},
      {"tta", "5454413101000100100044ac0000e844000010e7485ccc170000573bb60400f0"},
      {"bmp", "424dca020000000000008a0000007c000000100000000c000000010018000000"},
      {"bmp3", "424d76020000000000003600000028000000100000000c000000010018000000"},
      {"ico", "0000010001001010000001002000680400001600000028000000100000002000"},
      {"jp2", "0000000c6a5020200d0a870a00000014667479706a703220000000006a703220"},
      {"j2k", "ff4fff51002f0000000000100000000c0000000000000000000000100000000c"},
      {"psd", "38425053000100000000000000030000000c0000001000100003000000000000"},
      {"dds", "444453207c000000071008000c00000010000000600000000000000001000000"},
      {"ttf", "0001000000120100000400204646544da04f1e240000012c0000001c47444546"},
      {"otf", "4f54544f000c0080000300404346462044e7a3cb000000cc00011f5a47504f53"},
      {"ttc", "74746366000100000000000a00000034000001400000024c0000035800000464"},
      {"cab", "4d5343460000000079190000000000002c000000000000000301010001000000"},
      {"lz4", "04224d186440a72c190080524946462419000057415645666d74201000000001"},
      {"lz4-legacy", "02214c1847190000f0ffffffffffffffffffffffffffffffffffffffffffffff"},
      {"lz", "4c5a4950016d00291244eacf5292104cad01393ca11bf553d4c09dc4d56a0ee7"},
      {"Z", "1f9d905292183142220300005782582962a60d1d10100e0208301100900f0701"},
      {"rtf", "7b5c7274665c616e73695c64656666300a7b5c666f6e7474626c7b5c66305c66"},
      {"eps",
       "252150532d41646f62652d332e3020455053462d332e300a2525426f756e6469"},  // as Ghostscript
      {"npy", "934e554d5059010076007b276465736372273a20273c6938272c2027666f7274"},
      {"tiff", "49492a0008060000ffff00000000ffff00000000ffff00000000ffff00000000"},
      {"ole2", "d0cf11e0a1b11ae1000000000000000000000000000000003e000300feff0900"},
      {"sqlite", "53514c69746520666f726d617420330010000101004020200000000100000002"},
      {"elf", "7f454c4602010100000000000000000003003e00010000004010000000000000"},
      {"pe", "4d5a90000300000004000000ffff0000b8000000000000004000000000000000"},
  };
  // The table is built once, at the first call. A type it lacks aborts.
  const auto found = kHex.find(type);
  if (found == kHex.end()) std::abort();
  std::string bytes;
  // Two digits make one byte, so "25" becomes 0x25, and the 64 digits of the pdf row become 32
  // bytes. A lone last digit is dropped, which the length check below then catches.
  for (const char* hex = found->second; hex[0] != '\0' && hex[1] != '\0'; hex += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex, 2), nullptr, 16));
  }
  if (bytes.size() != kHeaderSize) std::abort();
  return bytes;
}

// Replaces what the file held. Binary mode keeps Windows from turning each newline byte into two;
// the file is closed on return, so it can be read or opened at once.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Takes every byte as it is, white space included. A file that cannot be opened gives an empty
// string, just as an empty file does.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Maps each name below the folder to the file's bytes, or to a mark for what is not a file. Links
// are marked and not followed, so the picture shows the link and not its target, and other
// entries, such as sockets, are never opened.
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
