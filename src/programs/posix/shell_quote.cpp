#include "programs/posix/shell_quote.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace dovrin {
namespace {

// The letter C escapes a control byte with, or '\0' for one it has no letter for.
char namedEscape(unsigned char byte) {
  constexpr char kNamed[] = "\aa\bb\ff\nn\rr\tt\vv";  // each byte, then its letter
  for (const char* at = kNamed; *at != '\0'; at += 2) {
    if (static_cast<unsigned char>(*at) == byte) return at[1];
  }
  return '\0';
}

// Printable ASCII that stands for itself between double quotes as well. '#' and '~' count only
// first, '{' and '}' only alone: the same choice GNU ls makes, so that the two forms agree.
bool keepsInDoubleQuotes(const char* name, std::size_t index) {
  const char c = name[index];
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (std::strchr(" '%+,-./:@]_", c) != nullptr) return true;
  if (c == '#' || c == '~') return index == 0;
  if (c == '{' || c == '}') return index == 0 && name[1] == '\0';
  return false;
}

class Quoted {
 public:
  explicit Quoted(char* out) : at_(out) {}

  void put(const char* text, std::size_t count) {
    std::memcpy(at_, text, count);
    at_ += count;
  }
  void put(const char* text) { put(text, std::strlen(text)); }
  void put(char byte) { *at_++ = byte; }

  // A byte written as an escape, inside $'...', opened here unless it is open already.
  void escape(char letter) {
    if (!escaping_) put("'$'");
    escaping_ = true;
    put('\\');
    put(letter);
  }
  void escapeOctal(unsigned char byte) {
    if (!escaping_) put("'$'");
    escaping_ = true;
    const char digits[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                           static_cast<char>('0' + ((byte >> 3) & 7)),
                           static_cast<char>('0' + (byte & 7))};
    put(digits, sizeof digits);
  }
  // Bytes that stand for themselves, back inside plain single quotes.
  void plain(const char* bytes, std::size_t count) {
    if (escaping_) put("''");
    escaping_ = false;
    put(bytes, count);
  }
  // A single quote: it ends whichever quoting is open, and plain single quotes follow it.
  void singleQuote() {
    put("'\\''");
    escaping_ = false;
  }

  char* end() const { return at_; }

 private:
  char* at_;
  bool escaping_ = false;
};

}  // namespace

std::size_t quoteForShell(const char* name, char* out) {
  const std::size_t length = std::strlen(name);
  const bool unibyte = MB_CUR_MAX == 1;
  bool hasSingleQuote = false;
  bool doubleQuotable = true;  // so far, every character stands for itself in double quotes

  Quoted quoted(out);
  quoted.put('\'');
  for (std::size_t i = 0; i < length;) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (const char letter = namedEscape(byte)) {
      quoted.escape(letter);
      doubleQuotable = false;
      ++i;
    } else if (byte == '\'') {
      quoted.singleQuote();
      hasSingleQuote = true;
      ++i;
    } else if (byte >= 0x20 && byte < 0x7f) {
      quoted.plain(name + i, 1);
      doubleQuotable = doubleQuotable && keepsInDoubleQuotes(name, i);
      ++i;
    } else {
      // A character of the locale's set, or bytes that make none: all of them escaped.
      std::size_t count = 1;
      bool printable = false;
      if (unibyte) {
        printable = std::isprint(byte) != 0;
      } else {
        std::mbstate_t state{};
        wchar_t character = 0;
        const std::size_t got = std::mbrtowc(&character, name + i, length - i, &state);
        if (got == static_cast<std::size_t>(-2)) {
          count = length - i;  // a character cut off by the end of the name
        } else if (got != static_cast<std::size_t>(-1)) {
          count = got;
          printable = std::iswprint(static_cast<wint_t>(character)) != 0;
        }
      }
      if (printable) {
        quoted.plain(name + i, count);
      } else {
        for (std::size_t k = 0; k < count; ++k) {
          quoted.escapeOctal(static_cast<unsigned char>(name[i + k]));
        }
        doubleQuotable = false;
      }
      i += count;
    }
  }

  if (hasSingleQuote && doubleQuotable) {
    out[0] = '"';
    std::memcpy(out + 1, name, length);
    out[length + 1] = '"';
    out[length + 2] = '\0';
    return length + 2;
  }
  quoted.put('\'');
  char* end = quoted.end();
  *end = '\0';
  return static_cast<std::size_t>(end - out);
}

}  // namespace dovrin
