/*
 * Gives tests a folder of their own, a current directory for one scope, header bytes to recognise
 * and whole-tree listings to compare. TempDir and CurrentDirectory undo their work in their
 * destructors, so a CurrentDirectory inside a TempDir should be declared after it, to leave the
 * folder before it is removed. An unknown extension or type name aborts the run instead of letting
 * a test go on with wrong data.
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

TempDir::TempDir(const fs::path& base) {
  std::random_device entropy;
  for (;;) {
    fs::path candidate = base / ("dovrin-test-" + std::to_string(entropy()));
    // False means that a folder of this name exists, so another number is tried and a folder made
    // by someone else is never adopted, nor removed later. Other failures, such as a missing base,
    // throw and end the loop.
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
  // Going on in the old directory would let the test work on files outside its folder, so a
  // failure ends the run.
  if (platform::SetCurrentDirectoryA(path.string().c_str()) == 0) std::abort();
}

// Scopes nest: each object goes back to the directory that was current when it was made, so they
// must end in reverse order.
CurrentDirectory::~CurrentDirectory() {
  platform::SetCurrentDirectoryA(saved_.string().c_str());
}

// The magic is cut where `size` ends: a four-byte magic at offset 4 with size 6 leaves only its
// first two bytes, at 4 and 5. strlen measures it, so it ends at its first zero byte.
std::string headerOf(const FileSignature& row, std::size_t size) {
  std::string bytes(size, '\x01');
  const std::size_t magicLength = std::strlen(row.magic);
  for (std::size_t i = 0; i < magicLength && row.offset + i < size; ++i) {
    bytes[row.offset + i] = row.magic[i];
  }
  return bytes;
}

// Returns a reference into kSignatures; where rows share an extension, the first one is taken.
const FileSignature& row(const char* extension) {
  for (const FileSignature& candidate : kSignatures) {
    if (std::strcmp(candidate.extension, extension) == 0) return candidate;
  }
  std::abort();
}

// Clues are written in order, so a later one overwrites an earlier one where they overlap. Each
// must end within kHeaderSize, as nothing cuts it here.
std::string headerOf(const CommonType& row) {
  std::string bytes(kHeaderSize, '\x01');
  for (const Clue& clue : row.clues) {
    std::size_t at = clue.offset;
    if (clue.offset == kDocType) {  // an EBML header of the doctype alone, after its ID
      // 0x9F is a header size of 31 in one byte, 0x42 0x82 the ID of the DocType element, and the
      // last byte its length with the marker bit set: "webm" has length 4, so 0x84. The text then
      // starts at 8. Bytes 0 to 3, the EBML ID, are not set here and need a clue of their own.
      bytes.replace(4, 4, {'\x9F', '\x42', '\x82', static_cast<char>(0x80 | clue.length)});
      at = 8;
    }
    for (std::size_t i = 0; i < clue.length; ++i) bytes[at + i] = clue.bytes[i];
  }
  return bytes;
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
      {"tiff", "49492a0008060000ffff00000000ffff00000000ffff00000000ffff00000000"},
      {"ole2", "d0cf11e0a1b11ae1000000000000000000000000000000003e000300feff0900"},
      {"sqlite", "53514c69746520666f726d617420330010000101004020200000000100000002"},
      {"elf", "7f454c4602010100000000000000000003003e00010000004010000000000000"},
      {"pe", "4d5a90000300000004000000ffff0000b8000000000000004000000000000000"},
  };
  const auto found = kHex.find(type);
  if (found == kHex.end()) std::abort();
  std::string bytes;
  // Two digits make one byte: "25" becomes 0x25. hex[0] is tested before hex[1], so the loop never
  // reads past the terminator.
  for (const char* hex = found->second; hex[0] != '\0' && hex[1] != '\0'; hex += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex, 2), nullptr, 16));
  }
  // Catches a row of the table with too few or too many bytes: kHeaderSize bytes take twice as
  // many digits.
  if (bytes.size() != kHeaderSize) std::abort();
  return bytes;
}

// Replaces what the file held. Binary mode keeps Windows from turning "\n" into "\r\n", so the
// bytes on disk are the ones given.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty, the same as one without content.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The map sorts by name, so two listings compare equal whatever order the system returned the
// entries in. A folder "d" holding a file "a" with the content "x" gives "d" as "<dir>" and "d/a"
// as "x".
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
        // Opened by entry.path, not by the folder and the name: on Windows that path keeps the
        // "\\?\" prefix, which a name ending in a dot or a space needs.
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
