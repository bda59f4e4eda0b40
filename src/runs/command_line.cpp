#include <cerrno>
#include <cstring>

#include "base/bounded_text.h"
#include "platform/platform.h"
#include "repair/names.h"
#include "repair/repair.h"
#include "runs/listed_name.h"
#include "runs/read_ahead.h"
#include "runs/run_watch.h"
#include "runs/runs.h"

namespace dovrin {
namespace {

constexpr bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Copies the stored name of `entry` over the path from `filePart` on (`room` bytes). Gives 1
// when it did, -1 when it does not fit or cannot name exactly its own entry.
int copyStoredName(const platform::FindData& entry, char* filePart, std::size_t room) {
  const auto* end =
      static_cast<const char*>(std::memchr(entry.cFileName, '\0', sizeof entry.cFileName));
  if (end == nullptr) return -1;  // not even zero-terminated
  // Copied in, such a name would name another entry, even one outside the token's folder.
  if (!namesItsOwnEntry(entry.cFileName, platform::nameRules())) return -1;
  const auto nameLength = static_cast<std::size_t>(end - entry.cFileName);
  return BoundedText(filePart, room).append(entry.cFileName, nameLength).fits() ? 1 : -1;
}

}  // namespace

const char* nextToken(const char* cursor, char* token, std::size_t capacity) {
  if (*cursor == '\0') return nullptr;
  while (isBlank(*cursor)) ++cursor;

  const char* start = cursor;
  const char* end = cursor;
  const char* next;
  if (*cursor == '"') {
    // No escapes: the token runs to the next quote or line feed, which ends it.
    start = end = cursor + 1;
    while (*end != '\0' && *end != '"' && *end != '\n') ++end;
    next = *end != '\0' ? end + 1 : end;
  } else {
    while (*end != '\0' && !isBlank(*end) && *end != '\n') ++end;
    next = *end == '\n' ? end + 1 : end;  // a stopping blank is passed over by the next call
  }

  // One that does not fit is left empty: it names no file.
  BoundedText(token, capacity).append(start, static_cast<std::size_t>(end - start));
  return next;
}

int resolveStoredName(const char* token, char* fullPath, char* filePart) {
  // Where names are stored as written, a name is its own stored name: one without wildcards,
  // and one that names an existing entry exactly ("file.php?id=3" is a common download), need
  // no search, which would cost every token a second walk of its path. Only a token that
  // names nothing is a pattern.
  if (platform::kNamesAreExact &&
      (std::strpbrk(fileNamePart(token, platform::nameRules()), "*?") == nullptr ||
       fileAttributes(fullPath) != platform::kInvalidFileAttributes)) {
    return 0;
  }

  platform::FindData entry;
  const platform::FindHandle search = platform::FindFirstFileA(token, &entry);
  if (search == nullptr) return 0;
  // The watch may pass over a match (a file the run has renamed already): the first of the
  // others is the one. What is written over the path meanwhile is undone if none is left.
  char written[platform::kMaxFileName];
  if (!BoundedText(written).append(filePart).fits()) written[0] = '\0';
  const auto folderLength = static_cast<std::size_t>(filePart - fullPath);
  int found;
  do {
    found = copyStoredName(entry, filePart, platform::kFullPathSize - folderLength);
  } while (found == 1 && passesOver(fullPath) &&
           (found = platform::FindNextFileA(search, &entry) != 0 ? 1 : 0) == 1);
  platform::FindClose(search);
  if (found == 0) BoundedText(filePart, platform::kFullPathSize - folderLength).append(written);
  return found;
}

int formTokenPath(const char* token, char* fullPath, bool search) {
  // Read so, a path may reach another entry than the one it spells (listed_name.h): as given,
  // and completed by the current directory.
  const NameRules& rules = platform::nameRules();
  if (token[0] == '\0' || !namesItsOwnPath(token, rules)) return 0;
  char* filePart = nullptr;
  const std::uint32_t length =
      platform::GetFullPathNameA(token, platform::kFullPathSize, fullPath, &filePart);
  if (length == 0 || length >= platform::kFullPathSize) {
    if (search) tellPassedOver(token, length == 0 ? 0 : ENAMETOOLONG);
    return 0;
  }
  if (filePart == nullptr || !namesItsOwnPath(fullPath, rules)) return 0;
  if (!search) {
    // Without a look into the folder only a name stored as written is its own stored name;
    // what a pattern stands for depends on what the pass has renamed by then.
    return platform::kNamesAreExact && std::strpbrk(fileNamePart(token, rules), "*?") == nullptr
               ? 1
               : 0;
  }
  if (resolveStoredName(token, fullPath, filePart) < 0) {
    tellPassedOver(token, ENAMETOOLONG);
    return 0;
  }
  return 1;
}

void examineToken(const char* token, const HeaderRead* early) {
  char fullPath[platform::kFullPathSize];
  if (formTokenPath(token, fullPath, true) == 0) return;
  if (ReadAhead::kWorkers > 0 && early != nullptr) {
    checkFile(fullPath, *early);
  } else {
    checkFile(fullPath);
  }
}

void runCommandLine(const char* commandTail) {
  char token[platform::kFullPathSize];
  const char* cursor = commandTail;
  while ((cursor = nextToken(cursor, token, sizeof token)) != nullptr) examineToken(token);
}

namespace {

// The path examineToken checks, where a worker reading ahead of the pass can form it: for a name
// without wildcards, formed without a search, the same path the search leaves.
int formPathAhead(const char* token, char* fullPath) {
  return formTokenPath(token, fullPath, false);
}

}  // namespace

void runArguments(int count, const char* const* arguments) {
  ReadAhead& pass = passReadAhead();
  pass.beginNames(count, arguments, formPathAhead);
  for (int i = 0; i < count; ++i) examineToken(arguments[i], pass.takeName(i));
  pass.end();
}

}  // namespace dovrin
