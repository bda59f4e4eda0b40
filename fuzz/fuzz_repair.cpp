// tryRepair over any path and header, every row, every set of name rules. Input: one byte of
// choices (bit 0 backslash for '/', bit 1 the row's magic laid over the header, bit 2 the lead
// bytes of code page 932, bit 3 a word of the lists appended to the path as its extension),
// one byte choosing the row of kSignatures, one choosing that word, 32 header bytes, then the
// path.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kPrefix = 3 + kHeaderSize;
  if (size < kPrefix) return 0;
  const FileSignature& row = kSignatures[data[1] % std::size(kSignatures)];
  fuzz::useNameRules(
      makeNameRules((data[0] & 1) ? '\\' : '/', (data[0] & 4) ? kShiftJisLeadRanges : nullptr));
  unsigned char header[kHeaderSize];
  std::memcpy(header, data + 3, kHeaderSize);
  if (data[0] & 2) std::memcpy(header + row.offset, row.magic, std::strlen(row.magic));

  static const std::vector<std::string> inProgress = wordsOf(kDownloadsInProgress);
  const std::vector<std::string> containers = wordsOf(row.containers);
  std::string text(reinterpret_cast<const char*>(data) + kPrefix,
                   strnlen(reinterpret_cast<const char*>(data) + kPrefix, size - kPrefix));
  if (data[0] & 8) {
    std::vector<std::string> words = containers;
    words.insert(words.end(), inProgress.begin(), inProgress.end());
    words.push_back("001");
    text += "." + words[data[2] % words.size()];
  }
  // The path exactly as long as the input gives it, so a read past it is caught.
  char* path = new char[text.size() + 1];
  std::memcpy(path, text.c_str(), text.size() + 1);

  fuzz::gRenames.count = 0;
  const RepairOutcome outcome = tryRepair(path, header + row.offset, row);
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
    // It ends in a dot and three letters: the type's, or a volume number from the name.
    FUZZ_CHECK(newLength >= 4 && newName[newLength - 4] == '.');
    // What it keeps of the old name ends where a character of the old name ends: no
    // double-byte character is cut in two.
    FUZZ_CHECK(startsCharacter(fileNamePart(path, rules), path + (newLength - 4), rules));
    // And it is right for the content: a second look, as when a listing shows the renamed
    // file again, renames nothing.
    char again[platform::kMaxPath];
    FUZZ_CHECK(planRepair(newName, header + row.offset, row, rules, again) ==
               RepairOutcome::Unchanged);
  }
  if (outcome == RepairOutcome::Skipped) FUZZ_CHECK(renames.count == 0);

  // What the lists keep: a format built on the row's type, a download in progress, a part of
  // a split set. None of them is ever renamed for this row.
  if (const char* dot = lastDot(path, rules); dot != nullptr && text.size() < platform::kMaxPath) {
    const char* extension = dot + 1;
    if (isListedIn(inProgress, extension)) FUZZ_CHECK(outcome == RepairOutcome::Skipped);
    const bool digits = std::strlen(extension) == 3 && extension[0] >= '0' && extension[0] <= '9' &&
                        extension[1] >= '0' && extension[1] <= '9' && extension[2] >= '0' &&
                        extension[2] <= '9';
    if (isListedIn(containers, extension) || digits) FUZZ_CHECK(renames.count == 0);
  }
  delete[] path;
  return 0;
}
