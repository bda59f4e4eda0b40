// quoteForShell over any name, under C and under UTF-8. Input: one byte that picks the locale,
// then the name (up to its first zero byte, which no name holds). The quoted form must fit the
// room quotedSize names, hold no control byte (so it stays on one line), and read back by the
// shell's rules as exactly the name.
#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "programs/posix/shell_quote.h"

namespace {

bool isOctal(char c) {
  return c >= '0' && c <= '7';
}

// The word a POSIX shell (with $'...') reads from `text`, or false when it is not one word of
// the forms the quoting may give: '...', $'...' with C escapes, "..." with nothing that double
// quotes would change, side by side.
bool readBack(const std::string& text, std::string& word) {
  constexpr char kEscapes[] = "a\ab\bf\fn\nr\rt\tv\v\\\\''";  // each letter, then its byte
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\'') {
      const std::size_t end = text.find('\'', i + 1);
      if (end == std::string::npos) return false;
      word.append(text, i + 1, end - i - 1);
      i = end + 1;
    } else if (text.compare(i, 2, "$'") == 0) {
      for (i += 2;; ++i) {
        if (i >= text.size()) return false;
        if (text[i] == '\'') break;
        if (text[i] != '\\') {
          word += text[i];
          continue;
        }
        if (++i >= text.size()) return false;
        if (isOctal(text[i])) {
          if (i + 2 >= text.size() || !isOctal(text[i + 1]) || !isOctal(text[i + 2])) return false;
          word += static_cast<char>((text[i] - '0') * 64 + (text[i + 1] - '0') * 8 +
                                    (text[i + 2] - '0'));
          i += 2;
          continue;
        }
        const char* escape = std::strchr(kEscapes, text[i]);
        if (escape == nullptr || (escape - kEscapes) % 2 != 0) return false;
        word += escape[1];
      }
      ++i;
    } else if (text[i] == '"') {
      const std::size_t end = text.find('"', i + 1);
      if (end == std::string::npos) return false;
      const std::string inside = text.substr(i + 1, end - i - 1);
      if (inside.find_first_of("$`\\!") != std::string::npos) return false;
      word += inside;
      i = end + 1;
    } else if (text.compare(i, 2, "\\'") == 0) {
      word += '\'';
      i += 2;
    } else {
      return false;  // a byte outside quotes
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const char* locale = data[0] % 2 == 0 ? "C" : "C.UTF-8";
  FUZZ_CHECK(std::setlocale(LC_CTYPE, locale) != nullptr);
  const std::string name(reinterpret_cast<const char*>(data) + 1,
                         strnlen(reinterpret_cast<const char*>(data) + 1, size - 1));

  constexpr char kGuard = '\x5A';
  const std::size_t room = dovrin::quotedSize(name.size());
  std::string out(room + 8, kGuard);
  const std::size_t length = dovrin::quoteForShell(name.c_str(), out.data());
  FUZZ_CHECK(length < room);
  FUZZ_CHECK(out[length] == '\0' && std::strlen(out.c_str()) == length);
  for (std::size_t i = room; i < out.size(); ++i) FUZZ_CHECK(out[i] == kGuard);
  out.resize(length);
  for (const char c : out) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != '\x7f');

  std::string word;
  FUZZ_CHECK(readBack(out, word));
  FUZZ_CHECK(word == name);
  return 0;
}
