// tryRepair over any path and header, every row of both tables, every set of name rules.
// Input: one byte of choices (bit 0 backslash for '/', bit 1 the row's magic or clues laid over
// the header, bit 2 the lead bytes of code page 932, bit 3 a word of the lists appended to the
// path as its extension), one byte choosing the row (those of kSignatures, then those of
// kCommonTypes), one choosing that word, 32 header bytes, then the path.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/capture_platform.h"
#include "fuzz/fuzz_check.h"
#include "repair/names.h"
#include "repair/repair.h"

using namespace dovrin;

namespace {

std::vector<std::string> wordsOf(const char* list) {
  std::vector<std::string> words;
  for (const char* at = list; *at != '\0';) {
    const char* end = std::strchr(at, ' ');
    if (end == nullptr) end = at + std::strlen(at);
    words.emplace_back(at, end);
    at = *end == ' ' ? end + 1 : end;
  }
  return words;
}

// Compared as the rules compare extensions: A to Z folded, nothing else.
bool sameFolded(const std::string& a, const char* b) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return i == a.size() && b[i] == '\0';
}

bool isListedIn(const std::vector<std::string>& words, const char* extension) {
  for (const std::string& word : words) {
    if (sameFolded(word, extension)) return true;
  }
  return false;
}

// Whether `header` carries the signature of `row` of kSignatures.
bool carriesMagic(const unsigned char* header, const FileSignature& row) {
  return std::memcmp(header + row.offset, row.magic, std::strlen(row.magic)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kPrefix = 3 + kHeaderSize;
  if (size < kPrefix) return 0;
  constexpr std::size_t kFour = std::size(kSignatures);
  const std::size_t choice = data[1] % (kFour + std::size(kCommonTypes));
  const FileSignature* four = choice < kFour ? &kSignatures[choice] : nullptr;
  const CommonType* common = choice < kFour ? nullptr : &kCommonTypes[choice - kFour];
  fuzz::useNameRules(
      makeNameRules((data[0] & 1) ? '\\' : '/', (data[0] & 4) ? kShiftJisLeadRanges : nullptr));
  unsigned char header[kHeaderSize];
  std::memcpy(header, data + 3, kHeaderSize);
  if ((data[0] & 2) && four != nullptr) {
    std::memcpy(header + four->offset, four->magic, std::strlen(four->magic));
  } else if (data[0] & 2) {
    for (const Clue& clue : common->clues) {
      if (clue.length == 0) continue;
      std::size_t at = clue.offset;
      if (clue.offset == kDocType) {  // the doctype as the EBML header's first element
        const unsigned char element[] = {0x9F, 0x42, 0x82,
                                         static_cast<unsigned char>(0x80 | clue.length)};
        std::memcpy(header + 4, element, sizeof element);
        at = 4 + sizeof element;
      }
      std::memcpy(header + at, clue.bytes, clue.length);
    }
  }

  // No header is of two rows of one table (the common types are offered only a header that
  // none of the four carries).
  int carried = 0;
  for (const FileSignature& row : kSignatures) carried += carriesMagic(header, row) ? 1 : 0;
  FUZZ_CHECK(carried <= 1);
  carried = 0;
  for (const CommonType& row : kCommonTypes) carried += carries(header, row) ? 1 : 0;
  FUZZ_CHECK(carried <= 1);

  static const std::vector<std::string> inProgress = wordsOf(kDownloadsInProgress);
  static const std::vector<std::string> runsCode = wordsOf(kRunsCode);
  std::vector<std::string> rightNames =
      wordsOf(four != nullptr ? four->containers : common->family);
  if (common != nullptr) {
    for (const std::string& word : wordsOf(common->containers)) rightNames.push_back(word);
    for (const std::string& word : wordsOf(common->sharingStart)) rightNames.push_back(word);
  }
  std::string text(reinterpret_cast<const char*>(data) + kPrefix,
                   strnlen(reinterpret_cast<const char*>(data) + kPrefix, size - kPrefix));
  if (data[0] & 8) {
    std::vector<std::string> words = rightNames;
    words.insert(words.end(), inProgress.begin(), inProgress.end());
    if (common != nullptr) words.insert(words.end(), runsCode.begin(), runsCode.end());
    words.push_back("001");
    text += "." + words[data[2] % words.size()];
  }
  // The path exactly as long as the input gives it, so a read past it is caught.
  char* path = new char[text.size() + 1];
  std::memcpy(path, text.c_str(), text.size() + 1);

  fuzz::gRenames.count = 0;
  const RepairOutcome outcome = four != nullptr ? tryRepair(path, header + four->offset, *four)
                                                : tryRepair(path, header, *common);
  const auto& renames = fuzz::gRenames;
  const NameRules& rules = platform::nameRules();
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
    // It ends in a dot and the letters: the type's, in whatever case the name had them, or a
    // volume number from the name.
    const std::size_t letters = four != nullptr ? 3 : std::strlen(common->extension);
    FUZZ_CHECK(newLength > letters && newName[newLength - letters - 1] == '.');
    if (common != nullptr) {
      FUZZ_CHECK(sameFolded(std::string(newName + newLength - letters), common->extension));
    }
    // What it keeps of the old name ends where a character of the old name ends: no
    // double-byte character is cut in two.
    FUZZ_CHECK(startsCharacter(fileNamePart(path, rules), path + (newLength - letters - 1), rules));
    // And it is right for the content: a second look, as when a listing shows the renamed
    // file again, renames nothing.
    char again[platform::kMaxPath];
    FUZZ_CHECK((four != nullptr ? planRepair(newName, header + four->offset, *four, rules, again)
                                : planRepair(newName, header, *common, rules, again)) ==
               RepairOutcome::Unchanged);
  }
  if (outcome == RepairOutcome::Skipped) FUZZ_CHECK(renames.count == 0);

  // What the lists keep: the type's other names and the formats built on it, a download in
  // progress, a part of a split set, and for the common types a name that runs code. None of
  // them is ever renamed for this row.
  if (const char* dot = lastDot(path, rules); dot != nullptr && text.size() < platform::kMaxPath) {
    const char* extension = dot + 1;
    if (isListedIn(inProgress, extension)) FUZZ_CHECK(outcome == RepairOutcome::Skipped);
    const bool digits = std::strlen(extension) == 3 && extension[0] >= '0' && extension[0] <= '9' &&
                        extension[1] >= '0' && extension[1] <= '9' && extension[2] >= '0' &&
                        extension[2] <= '9';
    if (isListedIn(rightNames, extension) || digits) FUZZ_CHECK(renames.count == 0);
    if (common != nullptr && isListedIn(runsCode, extension)) FUZZ_CHECK(renames.count == 0);
  }
  delete[] path;
  return 0;
}
