#include "repair/repair.h"

#include <cerrno>
#include <cstring>

#include "base/bounded_text.h"
#include "platform/platform.h"
#include "repair/names.h"

namespace dovrin {
namespace {

// Only A to Z fold, whatever the user's language.
constexpr unsigned char fold(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

constexpr bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Whole strings, so equal only when also of the same length.
bool equalFolded(const char* a, const char* b) {
  for (; *a != '\0' && fold(*a) == fold(*b); ++a, ++b) {
  }
  return *a == '\0' && *b == '\0';
}

bool equalFolded(const char* a, const char* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// "r" and two digits. Stops at the first byte that fails, so it never reads past a terminator.
bool isVolumeNumber(const char* text) {
  return fold(text[0]) == 'r' && isDigit(text[1]) && isDigit(text[2]);
}

// A part of a split set ("set.zip.001"): exactly three digits, whatever the type.
bool isSplitPart(const char* extension) {
  return isDigit(extension[0]) && isDigit(extension[1]) && isDigit(extension[2]) &&
         extension[3] == '\0';
}

// Whether `extension` (the text after a dot, up to the terminator) is one of the words of
// `list`, compared with A to Z folded.
bool isListed(const char* extension, const char* list) {
  for (const char* word = list; *word != '\0';) {
    const char* at = extension;
    while (*word != '\0' && *word != ' ' && fold(*word) == fold(*at)) ++word, ++at;
    if ((*word == '\0' || *word == ' ') && *at == '\0') return true;
    while (*word != '\0' && *word != ' ') ++word;
    if (*word == ' ') ++word;
  }
  return false;
}

// The same over words whose lengths are known, for an extension of `length` bytes.
template <std::size_t N>
bool isListed(const char* extension, std::size_t length, const detail::Words<N>& words) {
  for (const detail::Word& word : words.at) {
    if (word.length == length && equalFolded(extension, word.text, length)) return true;
  }
  return false;
}

bool startsWithMagic(const unsigned char* data, const char* magic) {
  for (; *magic != '\0'; ++magic, ++data) {
    if (*data != static_cast<unsigned char>(*magic)) return false;
  }
  return true;
}

// newName = path[0, keep) + "." + letters[0, kExtensionLength), if it fits.
RepairOutcome composeName(const char* path, std::size_t keep, const char* letters, char* newName,
                          bool* tooLong) {
  BoundedText name(newName, platform::kMaxPath);
  name.append(path, keep).append('.').append(letters, kExtensionLength);
  *tooLong = !name.fits();
  return name.fits() ? RepairOutcome::Renamed : RepairOutcome::Unchanged;
}

}  // namespace

namespace {

// planRepair, which also says whether a rename was passed over because its new name does not
// fit.
RepairOutcome planInto(const char* path, const unsigned char* data, const FileSignature& row,
                       const NameRules& rules, char* newName, bool* tooLong) {
  const std::size_t length = std::strlen(path);
  if (length >= platform::kMaxPath) return RepairOutcome::Unchanged;

  // Before any look at the content: another program is still writing this file. A listed word
  // holds no dot, so only a path whose last dot byte lies that close to its end can end in one,
  // and only then is the search for its last dot needed.
  const char* end = path + length;
  for (const char* at = end;
       at != path && end - at <= static_cast<std::ptrdiff_t>(kLongestInProgress);) {
    if (*--at == '.') {
      if (isListed(at + 1, static_cast<std::size_t>(end - at - 1), kInProgressWords) &&
          lastDot(path, rules) == at) {
        return RepairOutcome::Skipped;
      }
      break;
    }
  }
  if (!startsWithMagic(data, row.magic)) return RepairOutcome::Unchanged;

  const char* dot = lastDot(path, rules);
  if (dot == nullptr) return composeName(path, length, row.extension, newName, tooLong);
  const char* current = dot + 1;
  if (equalFolded(current, row.extension) || isListed(current, row.containers) ||
      isSplitPart(current)) {
    return RepairOutcome::Unchanged;
  }
  const bool volumes = (row.flags & kNumberedVolumes) != 0;
  if (volumes && isVolumeNumber(current)) return RepairOutcome::Unchanged;

  // "foorar.txt" becomes "foo.rar": the type's letters already end the stem. The count starts
  // at the path received, folder included, and the letters are never a separator, so the
  // split stays inside the file name. Letters that begin inside a double-byte character
  // (ビ is 0x83 0x72, and 0x72 is "r") are not the type's: taken, they would cut it in two.
  const std::size_t dotIndex = static_cast<std::size_t>(dot - path);
  if (dotIndex >= 5) {
    const char* letters = dot - kExtensionLength;
    if ((equalFolded(letters, row.extension, kExtensionLength) ||
         (volumes && isVolumeNumber(letters))) &&
        startsCharacter(fileNamePart(path, rules), letters, rules)) {
      return composeName(path, dotIndex - kExtensionLength, letters, newName, tooLong);
    }
  }
  return composeName(path, dotIndex, row.extension, newName, tooLong);
}

}  // namespace

RepairOutcome planRepair(const char* path, const unsigned char* data, const FileSignature& row,
                         const NameRules& rules, char* newName) {
  bool tooLong = false;
  return planInto(path, data, row, rules, newName, &tooLong);
}

RepairOutcome tryRepair(const char* path, const unsigned char* data, const FileSignature& row) {
  char newName[platform::kMaxPath];
  bool tooLong = false;
  const RepairOutcome outcome = planInto(path, data, row, platform::nameRules(), newName, &tooLong);
  if (outcome == RepairOutcome::Renamed) platform::renameFile(path, newName);
  if (tooLong) platform::tellPassedOver(path, ENAMETOOLONG);
  return outcome;
}

// The read-ahead reads as much of a file as the check judges, so the pass can take its read.
static_assert(kHeaderSize == platform::kReadAheadBytes);

// The file is never open while a rename is attempted: readHeader closes it before it returns.
RepairOutcome checkFile(const char* path) {
  unsigned char header[kHeaderSize];
  std::uint32_t delivered = 0;
  const int read = platform::readHeader(path, header, kHeaderSize, &delivered);
  if (read < 0) return RepairOutcome::Skipped;
  if (read == 0 || delivered < kHeaderSize) return RepairOutcome::Unchanged;

  for (const FileSignature& row : kSignatures) {
    const RepairOutcome outcome = tryRepair(path, header + row.offset, row);
    if (outcome != RepairOutcome::Unchanged) return outcome;
  }
  return RepairOutcome::Unchanged;
}

}  // namespace dovrin
