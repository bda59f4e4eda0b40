#include "repair/repair.h"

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

bool startsWithMagic(const unsigned char* data, const char* magic) {
  for (; *magic != '\0'; ++magic, ++data) {
    if (*data != static_cast<unsigned char>(*magic)) return false;
  }
  return true;
}

// newName = path[0, keep) + "." + letters[0, kExtensionLength), if it fits.
RepairOutcome composeName(const char* path, std::size_t keep, const char* letters, char* newName) {
  BoundedText name(newName, platform::kMaxPath);
  name.append(path, keep).append('.').append(letters, kExtensionLength);
  return name.fits() ? RepairOutcome::Renamed : RepairOutcome::Unchanged;
}

}  // namespace

RepairOutcome planRepair(const char* path, const unsigned char* data, const char* magic,
                         const char* extension, std::uint32_t flags, const NameRules& rules,
                         char* newName) {
  const std::size_t length = std::strlen(path);
  if (length >= platform::kMaxPath) return RepairOutcome::Unchanged;

  // Before any look at the content: another program is still writing this file. Only a path
  // that ends in the word needs the search for its last dot to tell.
  constexpr char kInProgress[] = ".GetRight";
  constexpr std::size_t kInProgressLength = sizeof kInProgress - 1;
  if (length >= kInProgressLength && equalFolded(path + length - kInProgressLength, kInProgress) &&
      lastDot(path, rules) == path + length - kInProgressLength) {
    return RepairOutcome::Skipped;
  }
  if (!startsWithMagic(data, magic)) return RepairOutcome::Unchanged;

  const char* dot = lastDot(path, rules);
  if (dot == nullptr) return composeName(path, length, extension, newName);
  if (equalFolded(dot + 1, extension)) return RepairOutcome::Unchanged;

  const bool volumes = (flags & kNumberedVolumes) != 0;
  if (volumes && isVolumeNumber(dot + 1)) return RepairOutcome::Unchanged;

  // "foorar.txt" becomes "foo.rar": the type's letters already end the stem. The count starts
  // at the path received, folder included, and the letters are never a separator, so the
  // split stays inside the file name.
  const std::size_t dotIndex = static_cast<std::size_t>(dot - path);
  if (dotIndex >= 5) {
    const char* letters = dot - kExtensionLength;
    if (equalFolded(letters, extension, kExtensionLength) || (volumes && isVolumeNumber(letters))) {
      return composeName(path, dotIndex - kExtensionLength, letters, newName);
    }
  }
  return composeName(path, dotIndex, extension, newName);
}

RepairOutcome tryRepair(const char* path, const unsigned char* data, const char* magic,
                        const char* extension, std::uint32_t flags) {
  char newName[platform::kMaxPath];
  const RepairOutcome outcome =
      planRepair(path, data, magic, extension, flags, platform::nameRules(), newName);
  if (outcome == RepairOutcome::Renamed) platform::MoveFileA(path, newName);
  return outcome;
}

RepairOutcome checkFile(const char* path) {
  const platform::HFile file = platform::OpenFile(path);
  if (file == platform::kFileError) return RepairOutcome::Skipped;
  unsigned char header[kHeaderSize];
  std::uint32_t delivered = 0;
  const int read = platform::ReadFile(file, header, kHeaderSize, &delivered);
  platform::_lclose(file);  // never open while a rename is attempted
  if (read == 0 || delivered < kHeaderSize) return RepairOutcome::Unchanged;

  for (const FileSignature& row : kSignatures) {
    const RepairOutcome outcome =
        tryRepair(path, header + row.offset, row.magic, row.extension, row.flags);
    if (outcome != RepairOutcome::Unchanged) return outcome;
  }
  return RepairOutcome::Unchanged;
}

}  // namespace dovrin
