#include <cstring>

#include "platform/platform.h"
#include "repair/names.h"
#include "repair/repair.h"
#include "runs/listed_name.h"
#include "runs/runs.h"

namespace dovrin {
namespace {

constexpr bool isBlank(char c) {
  return c == ' ' || c == '\t';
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

  const auto length = static_cast<std::size_t>(end - start);
  if (length < capacity) {
    std::memcpy(token, start, length);
    token[length] = '\0';
  } else if (capacity > 0) {
    token[0] = '\0';
  }
  return next;
}

int resolveStoredName(const char* token, char* fullPath, char* filePart) {
  // Where names are stored as written, only a wildcard can make the stored name another one,
  // and the lookup would cost every token a second walk of its path.
  if (platform::kNamesAreExact && std::strpbrk(fileNamePart(token), "*?") == nullptr) return 0;

  platform::FindData entry;
  const platform::FindHandle search = platform::FindFirstFileA(token, &entry);
  if (search == nullptr) return 0;
  platform::FindClose(search);

  const void* end = std::memchr(entry.cFileName, '\0', sizeof entry.cFileName);
  if (end == nullptr) return -1;
  // Copied in, such a name would name another entry, even one outside the token's folder.
  if (!namesItsOwnEntry(entry.cFileName, nameRules())) return -1;
  const auto nameLength = static_cast<std::size_t>(static_cast<const char*>(end) - entry.cFileName);
  const auto folderLength = static_cast<std::size_t>(filePart - fullPath);
  if (folderLength + nameLength >= platform::kFullPathSize) return -1;
  std::memcpy(filePart, entry.cFileName, nameLength + 1);
  return 1;
}

void examineToken(const char* token) {
  if (token[0] == '\0') return;
  char fullPath[platform::kFullPathSize];
  char* filePart = nullptr;
  const std::uint32_t length =
      platform::GetFullPathNameA(token, platform::kFullPathSize, fullPath, &filePart);
  if (length == 0 || length >= platform::kFullPathSize || filePart == nullptr) return;
  if (resolveStoredName(token, fullPath, filePart) < 0) return;
  checkFile(fullPath);
}

void runCommandLine(const char* commandTail) {
  char token[platform::kFullPathSize];
  const char* cursor = commandTail;
  while ((cursor = nextToken(cursor, token, sizeof token)) != nullptr) examineToken(token);
}

void runArguments(int count, const char* const* arguments) {
  for (int i = 0; i < count; ++i) examineToken(arguments[i]);
}

}  // namespace dovrin
