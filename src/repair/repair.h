// Recognising a file's type from its first bytes and giving it the matching extension.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/name_rules.h"

namespace dovrin {

enum class RepairOutcome : int {
  Skipped = -1,   // a download in progress, or a file that cannot be opened
  Unchanged = 0,  // nothing to do, or nothing that could be judged
  Renamed = 1,    // a rename was issued; whether it succeeded is not examined
};

// The type also names its parts as numbered volumes: "r" (either case) and two digits.
inline constexpr std::uint32_t kNumberedVolumes = 1;

struct FileSignature {
  const char* magic;      // compared over its own length; holds no zero byte
  const char* extension;  // lower case, without the dot, exactly kExtensionLength bytes
  std::uint32_t flags;
  std::uint32_t offset;  // position of `magic` in the header
  // Extensions of formats built on this type, right for it as its own extension is: lower
  // case, without dots, separated by single spaces; empty for none.
  const char* containers;
};

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kExtensionLength = 3;

inline constexpr FileSignature kSignatures[] = {
    // RAR marker block; comic books
    {"Rar!", "rar", kNumberedVolumes, 0, "cbr"},
    // ZIP local file header; office documents (OOXML, OpenDocument, XPS), e-books, Java,
    // Android, iOS and Python packages, browser and editor extensions, NuGet and Windows app
    // packages, comic books, 3D, maps
    {"PK\x03\x04", "zip", 0, 0,
     "docx docm dotx dotm xlsx xlsm xlsb xltx xltm vsdx pptx pptm potx potm ppsx ppsm "
     "odt ods odp odg odf odb ott ots otp otg epub jar war ear aar apk aab xapk ipa xpi vsix "
     "nupkg whl egg kmz cbz 3mf xps oxps appx appxbundle msix msixbundle usdz zipx"},
    // LHA method identifier; the Amiga's name for the same archives
    {"-lh", "lzh", 0, 2, "lha"},
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz
    {"\xFF\xFB\x90\x44", "mp3", 0, 0, ""},
};

// Extensions of downloads that another program is still writing: such a file is left alone,
// whatever it holds. Separated by single spaces, compared with A to Z folded.
inline constexpr char kDownloadsInProgress[] =
    "GetRight crdownload part partial download opdownload !ut !qB bc! filepart";

namespace detail {

constexpr std::size_t length(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

constexpr bool equal(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
  if (aLength != bLength) return false;
  for (std::size_t i = 0; i < aLength; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Calls `word` for each word of a list separated by single spaces, while it gives true.
template <typename Word>
constexpr bool everyWord(const char* list, Word word) {
  for (const char* at = list; *at != '\0';) {
    std::size_t n = 0;
    while (at[n] != '\0' && at[n] != ' ') ++n;
    if (!word(at, n)) return false;
    at += n;
    if (*at == ' ') ++at;
  }
  return true;
}

// A word that can be a whole extension: not empty, no dot, separator, space or control byte.
constexpr bool isExtensionWord(const char* word, std::size_t n) {
  if (n == 0) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = word[i];
    if (c == '.' || c == '/' || c == '\\' || c == ' ' || (c >= 0 && c < 0x20)) return false;
  }
  return true;
}

constexpr bool isOwnExtension(const char* word, std::size_t n) {
  for (const FileSignature& row : kSignatures) {
    if (equal(word, n, row.extension, length(row.extension))) return true;
  }
  return false;
}

constexpr bool wellFormed() {
  for (const FileSignature& row : kSignatures) {
    if (length(row.extension) != kExtensionLength || length(row.magic) == 0 ||
        row.offset + length(row.magic) > kHeaderSize) {
      return false;
    }
    // A container that is some row's own extension would keep that row's files misnamed.
    const bool containersWellFormed =
        everyWord(row.containers, [](const char* word, std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) {
            if (word[i] >= 'A' && word[i] <= 'Z') return false;
          }
          return isExtensionWord(word, n) && !isOwnExtension(word, n);
        });
    if (!containersWellFormed) return false;
  }
  return everyWord(kDownloadsInProgress, isExtensionWord);
}

constexpr std::size_t longestWord(const char* list) {
  std::size_t longest = 0;
  everyWord(list, [&](const char*, std::size_t n) {
    if (n > longest) longest = n;
    return true;
  });
  return longest;
}

constexpr std::size_t countWords(const char* list) {
  std::size_t count = 0;
  everyWord(list, [&](const char*, std::size_t) { return ++count != 0; });
  return count;
}

struct Word {
  const char* text;  // not terminated
  std::size_t length;
};

template <std::size_t N>
struct Words {
  Word at[N];
};

template <std::size_t N>
constexpr Words<N> wordsOf(const char* list) {
  Words<N> words{};
  std::size_t i = 0;
  everyWord(list, [&](const char* text, std::size_t n) {
    words.at[i++] = {text, n};
    return true;
  });
  return words;
}

}  // namespace detail

static_assert(detail::wellFormed(), "a row of kSignatures breaks the rules its users rely on");

inline constexpr std::size_t kLongestInProgress = detail::longestWord(kDownloadsInProgress);
// The same words with their lengths: every file's name is compared with them, once per row.
inline constexpr auto kInProgressWords =
    detail::wordsOf<detail::countWords(kDownloadsInProgress)>(kDownloadsInProgress);

// Decides what tryRepair would do for `path` and `row` under `rules`, without doing it. For
// `Renamed`, `newName` (room for platform::kMaxPath bytes) holds the name to rename to. A path,
// or a new name, that does not fit platform::kMaxPath bytes with its terminator names no file
// and gives `Unchanged`.
RepairOutcome planRepair(const char* path, const unsigned char* data, const FileSignature& row,
                         const NameRules& rules, char* newName);

// planRepair under the process's name rules, then the rename it asks for: at most one
// renameFile, whose result is ignored. A rename passed over because its new name does not fit
// is told (tellPassedOver). `data` is the header from the row's offset on.
RepairOutcome tryRepair(const char* path, const unsigned char* data, const FileSignature& row);

// Reads the first kHeaderSize bytes of `path` and offers them to tryRepair with each row of
// kSignatures in turn, until one gives something other than `Unchanged`.
RepairOutcome checkFile(const char* path);

}  // namespace dovrin
