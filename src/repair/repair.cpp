#include "repair/repair.h"

#include <cerrno>
#include <cstring>

#include "base/bounded_text.h"
#include "platform/platform.h"
#include "repair/names.h"
#include "runs/run_watch.h"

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

// newName = path[0, keep) + "." + letters[0, count), if it fits.
RepairOutcome composeName(const char* path, std::size_t keep, const char* letters,
                          std::size_t count, char* newName, bool* tooLong) {
  BoundedText name(newName, platform::kMaxPath);
  name.append(path, keep).append('.').append(letters, count);
  *tooLong = !name.fits();
  return name.fits() ? RepairOutcome::Renamed : RepairOutcome::Unchanged;
}

// Before any look at the content: another program is still writing this file. A listed word
// holds no dot, so only a path whose last dot byte lies that close to its end can end in one,
// and only then is the search for its last dot needed.
bool isInProgress(const char* path, std::size_t length, const NameRules& rules) {
  const char* end = path + length;
  for (const char* at = end;
       at != path && end - at <= static_cast<std::ptrdiff_t>(kLongestInProgress);) {
    if (*--at == '.') {
      return isListed(at + 1, static_cast<std::size_t>(end - at - 1), kInProgressWords) &&
             lastDot(path, rules) == at;
    }
  }
  return false;
}

// What the rules after the look at the content need of a type, from either table.
struct TypeNames {
  const char* extension;
  std::size_t length;  // of `extension`
  std::uint32_t flags;
  // Lists of names of the type, of formats built on it, and of types that begin as it does.
  const char* names[3];
  const char* alsoRight;  // a list of further extensions that are right already
};

// Whether the stem before `dot` ends in a word of `list` longer than the type's letters, whose
// last letters they are: such a name is not cut.
bool endsInLongerName(const char* path, const char* dot, const TypeNames& type, const char* list) {
  for (const char* word = list; *word != '\0';) {
    std::size_t n = 0;
    while (word[n] != '\0' && word[n] != ' ') ++n;
    if (n > type.length && static_cast<std::size_t>(dot - path) >= n &&
        equalFolded(word + n - type.length, type.extension, type.length) &&
        equalFolded(dot - n, word, n)) {
      return true;
    }
    word += n;
    if (*word == ' ') ++word;
  }
  return false;
}

// Two letters are too little to tell a stem that lost its dot ("backupgz.txt") from one that
// ends so by chance.
constexpr std::size_t kShortestSplit = 3;

// The rules once the header is known to be of the type: `length` is the path's, `dot` its last
// dot or null. `tooLong` tells whether a rename was passed over because its new name does not
// fit.
RepairOutcome planName(const char* path, std::size_t length, const char* dot, const TypeNames& type,
                       const NameRules& rules, char* newName, bool* tooLong) {
  if (dot == nullptr) {
    return composeName(path, length, type.extension, type.length, newName, tooLong);
  }
  const char* current = dot + 1;
  if (equalFolded(current, type.extension) || isSplitPart(current)) {
    return RepairOutcome::Unchanged;
  }
  if (isListed(current, type.names[0]) || isListed(current, type.names[1]) ||
      isListed(current, type.names[2]) || isListed(current, type.alsoRight)) {
    return RepairOutcome::Unchanged;
  }
  const bool volumes = (type.flags & kNumberedVolumes) != 0;
  if (volumes && isVolumeNumber(current)) return RepairOutcome::Unchanged;

  // "foorar.txt" becomes "foo.rar": the type's letters already end the stem, and at least two
  // bytes stand before them. The count starts at the path received, folder included, and the
  // letters are never a separator, so the split stays inside the file name. Letters that begin
  // inside a double-byte character (ビ is 0x83 0x72, and 0x72 is "r") are not the type's:
  // taken, they would cut it in two.
  const std::size_t dotIndex = static_cast<std::size_t>(dot - path);
  const char* name = fileNamePart(path, rules);
  if (type.length >= kShortestSplit && dotIndex >= type.length + 2) {
    const char* letters = dot - type.length;
    if (equalFolded(letters, type.extension, type.length) &&
        !endsInLongerName(path, dot, type, type.names[0]) &&
        !endsInLongerName(path, dot, type, type.names[1]) &&
        startsCharacter(name, letters, rules)) {
      return composeName(path, dotIndex - type.length, letters, type.length, newName, tooLong);
    }
  }
  if (volumes && dotIndex >= 5 && isVolumeNumber(dot - 3) &&
      startsCharacter(name, dot - 3, rules)) {
    return composeName(path, dotIndex - 3, dot - 3, 3, newName, tooLong);
  }
  return composeName(path, dotIndex, type.extension, type.length, newName, tooLong);
}

// A loop rather than memcmp, which the Windows program would import for nothing else.
bool sameBytes(const unsigned char* data, const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (data[i] != static_cast<unsigned char>(bytes[i])) return false;
  }
  return true;
}

bool allZero(const unsigned char* data, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (data[i] != 0) return false;
  }
  return true;
}

// The width of the EBML number that starts with `first`: one byte and one more for each zero
// bit before its first 1; 0 where none is among its 8 bits.
std::size_t numberWidth(unsigned char first) {
  for (std::size_t width = 1; width <= 8; ++width) {
    if ((first & (0x80 >> (width - 1))) != 0) return width;
  }
  return 0;
}

// Whether the EBML header opening `header` names `name` (of `length` bytes) as its doctype, the
// element that names it lying whole within the header. The walk goes element by element from
// the header's size on, so it finds the doctype the header names, never bytes that only look
// like one. A string's trailing zero bytes are no part of it (RFC 8794), and some muxers write
// the doctype so.
bool namesDocType(const unsigned char* header, const char* name, std::size_t length) {
  std::size_t at = 4;  // past the EBML header's own ID
  const std::size_t headerSizeWidth = numberWidth(header[at]);
  if (headerSizeWidth == 0) return false;
  at += headerSizeWidth;
  while (at < kHeaderSize) {
    const std::size_t idWidth = numberWidth(header[at]);
    if (idWidth == 0 || idWidth > 4 || at + idWidth >= kHeaderSize) return false;
    const bool isDocType = idWidth == 2 && header[at] == 0x42 && header[at + 1] == 0x82;
    at += idWidth;
    const std::size_t sizeWidth = numberWidth(header[at]);
    if (sizeWidth == 0 || at + sizeWidth > kHeaderSize) return false;
    std::size_t size = header[at] & (0xFF >> sizeWidth);
    for (std::size_t i = 1; i < sizeWidth; ++i) {
      size = size > kHeaderSize ? size : (size << 8 | header[at + i]);
    }
    at += sizeWidth;
    if (size > kHeaderSize - at) return false;
    if (isDocType) {
      return size >= length && sameBytes(header + at, name, length) &&
             allZero(header + at + length, size - length);
    }
    at += size;
  }
  return false;
}

bool holds(const unsigned char* header, const Clue& clue) {
  if (clue.offset == kDocType) return namesDocType(header, clue.bytes, clue.length);
  return sameBytes(header + clue.offset, clue.bytes, clue.length);
}

// What checkFile asks beyond the four: nothing, or the common types.
const detail::FurtherPlans* gFurtherPlans = nullptr;

// planRepair, which also says whether a rename was passed over because its new name does not
// fit.
RepairOutcome planInto(const char* path, const unsigned char* data, const FileSignature& row,
                       const NameRules& rules, char* newName, bool* tooLong) {
  const std::size_t length = std::strlen(path);
  if (length >= platform::kMaxPath) return RepairOutcome::Unchanged;
  if (isInProgress(path, length, rules)) return RepairOutcome::Skipped;
  if (!startsWithMagic(data, row.magic)) return RepairOutcome::Unchanged;
  const TypeNames type{row.extension, kExtensionLength, row.flags, {row.containers, "", ""}, ""};
  return planName(path, length, lastDot(path, rules), type, rules, newName, tooLong);
}

// The rules for `path` once its content is known to be of `type`, or not (`isOfType`).
RepairOutcome planInto(const char* path, bool isOfType, const TypeNames& type,
                       const NameRules& rules, char* newName, bool* tooLong) {
  const std::size_t length = std::strlen(path);
  if (length >= platform::kMaxPath) return RepairOutcome::Unchanged;
  if (isInProgress(path, length, rules)) return RepairOutcome::Skipped;
  if (!isOfType) return RepairOutcome::Unchanged;
  return planName(path, length, lastDot(path, rules), type, rules, newName, tooLong);
}

// The same for a row of kCommonTypes or kCommonTypesFurtherIn, `size` bytes of `header` read.
RepairOutcome planInto(const char* path, const unsigned char* header, std::size_t size,
                       const CommonType& row, const NameRules& rules, char* newName,
                       bool* tooLong) {
  const TypeNames type{row.extension,
                       std::strlen(row.extension),
                       0,
                       {row.family, row.containers, row.sharingStart},
                       kRunsCode};
  return planInto(path, carries(header, row, size), type, rules, newName, tooLong);
}

RepairOutcome planInto(const char* path, const unsigned char* header, const CommonType& row,
                       const NameRules& rules, char* newName, bool* tooLong) {
  return planInto(path, header, kHeaderSize, row, rules, newName, tooLong);
}

// What a row of either table makes of a header: the plan alone, or the plan carried out.
template <typename Row>
RepairOutcome planBy(const char* path, const unsigned char* header, const Row& row,
                     const NameRules& rules, char* newName) {
  bool tooLong = false;
  return planInto(path, header, row, rules, newName, &tooLong);
}

template <typename Row>
RepairOutcome repairBy(const char* path, const unsigned char* header, const Row& row) {
  char newName[platform::kMaxPath];
  bool tooLong = false;
  const RepairOutcome outcome =
      planInto(path, header, row, platform::nameRules(), newName, &tooLong);
  if (outcome == RepairOutcome::Renamed) renameFile(path, newName);
  if (tooLong) tellPassedOver(path, ENAMETOOLONG);
  return outcome;
}

}  // namespace

RepairOutcome planRepair(const char* path, const unsigned char* data, const FileSignature& row,
                         const NameRules& rules, char* newName) {
  return planBy(path, data, row, rules, newName);
}

RepairOutcome tryRepair(const char* path, const unsigned char* data, const FileSignature& row) {
  return repairBy(path, data, row);
}

bool carries(const unsigned char* header, const CommonType& row, std::size_t size) {
  for (const Clue& clue : row.clues) {
    if (clue.length == 0) continue;
    if (clue.offset != kDocType && clue.offset + clue.length > size) return false;
    if (!holds(header, clue)) return false;
  }
  return row.fits == nullptr || row.fits(header);
}

RepairOutcome planRepair(const char* path, const unsigned char* header, const CommonType& row,
                         const NameRules& rules, char* newName, std::size_t size) {
  bool tooLong = false;
  return planInto(path, header, size, row, rules, newName, &tooLong);
}

RepairOutcome tryRepair(const char* path, const unsigned char* header, const CommonType& row) {
  return repairBy(path, header, row);
}

// Every file the check judges is read: the layer leaves unread only a file shorter than this.
static_assert(kHeaderSize == platform::kShortestRead);

namespace {

// What checkFile makes of a read: the outcome, the name a rename takes, and whether a rename
// was passed over because that name does not fit (which the run tells).
struct FilePlan {
  RepairOutcome outcome = RepairOutcome::Unchanged;
  bool tooLong = false;
  char newName[platform::kMaxPath];
};

void planFile(const char* path, int read, const unsigned char* header, std::uint32_t delivered,
              FilePlan* plan) {
  const detail::FurtherPlans* further = gFurtherPlans;
  plan->tooLong = false;
  if (read < 0) {
    plan->outcome = RepairOutcome::Skipped;
    return;
  }
  plan->outcome = RepairOutcome::Unchanged;
  if (read == 0 || delivered < kHeaderSize) return;
  const NameRules& rules = platform::nameRules();
  bool four = false;  // the header is of one of the four, whose rules alone then decide
  for (const FileSignature& row : kSignatures) {
    plan->outcome = planInto(path, header + row.offset, row, rules, plan->newName, &plan->tooLong);
    const bool renames = plan->outcome == RepairOutcome::Renamed || plan->tooLong;
    if (renames && further != nullptr) {
      FilePlan instead;
      instead.outcome =
          further->insteadOfTheFour(path, header, delivered, instead.newName, &instead.tooLong);
      if (instead.outcome != RepairOutcome::Unchanged || instead.tooLong) *plan = instead;
    }
    if (plan->outcome != RepairOutcome::Unchanged || plan->tooLong) return;
    four = four || startsWithMagic(header + row.offset, row.magic);
  }
  if (further != nullptr && !four) {
    plan->outcome = further->beyondTheFour(path, header, delivered, plan->newName, &plan->tooLong);
  }
}

}  // namespace

namespace {

// The file is never open while a rename is attempted: the read closes it before it returns.
RepairOutcome act(const char* path, const FilePlan& plan) {
  if (plan.outcome == RepairOutcome::Renamed) renameFile(path, plan.newName);
  if (plan.tooLong) tellPassedOver(path, ENAMETOOLONG);
  return plan.outcome;
}

}  // namespace

RepairOutcome checkFile(const char* path) {
  HeaderRead read;
  read.result = readFileHeader(path, read.bytes, headerBytesForRun(), &read.delivered);
  FilePlan plan;
  planFile(path, read.result, read.bytes, read.delivered, &plan);
  return act(path, plan);
}

RepairOutcome checkFile(const char* path, const HeaderRead& early) {
  FilePlan plan;
  if (early.result == 1) {
    planFile(path, early.result, early.bytes, early.delivered, &plan);
    if (plan.outcome == RepairOutcome::Unchanged && !plan.tooLong) return plan.outcome;
  }
  return checkFile(path);
}

bool detail::isListedName(const char* extension, const char* list) {
  return isListed(extension, list);
}

std::uint32_t headerBytesForRun() {
  return gFurtherPlans != nullptr ? kLongHeaderSize : kHeaderSize;
}

void detail::planFurther(const FurtherPlans* plans) {
  gFurtherPlans = plans;
}

RepairOutcome detail::planCommonType(const char* path, const unsigned char* header,
                                     std::size_t size, const CommonType& row, char* newName,
                                     bool* tooLong) {
  return planInto(path, header, size, row, platform::nameRules(), newName, tooLong);
}

RepairOutcome detail::planZipFormat(const char* path, const ZipFormat& format, char* newName,
                                    bool* tooLong) {
  const TypeNames type{format.extension,
                       std::strlen(format.extension),
                       0,
                       {format.family, format.containers, kZipContainers.text},
                       ""};
  return planInto(path, true, type, platform::nameRules(), newName, tooLong);
}

}  // namespace dovrin
