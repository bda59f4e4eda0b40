#include "platform/posix/wildcards.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/platform.h"

namespace dovrin::platform {
namespace {

// What Windows turns a pattern's bytes into before it compares: a plain star, a star that stops
// short of the last dot, a question mark that may stand for nothing before a dot or at the
// end, a dot that may stand for the end of a name without one, or one character as written.
enum class Kind : unsigned char { Character, Star, StarBeforeDot, AnyOrNone, DotOrEnd };

struct Element {
  Kind kind;
  unsigned char length;  // of a character: its bytes at `text`
  const char* text;
};

// The length of the character at `at` in the locale's character set; a byte that starts no
// character counts as one.
unsigned char characterLength(const char* at, std::mbstate_t& state) {
  const std::size_t length = std::mbrlen(at, MB_CUR_MAX, &state);
  if (length == 0 || length > 4) {  // the terminator, or no character at all
    state = std::mbstate_t{};
    return 1;
  }
  return static_cast<unsigned char>(length);
}

// The pattern as Windows reads it: "*.*" is "*", a dot at the end is dropped, '?' may stand
// for nothing, a '*' before a dot stops short of the last dot, a dot before a wildcard may
// stand for the end. Gives the count of elements, or -1 when the pattern has more than fit.
int translate(const char* pattern, Element* elements, int capacity) {
  std::size_t length = std::strlen(pattern);
  if (length > 0 && pattern[length - 1] == '.') --length;  // "a?." is "a?", "*." is "<"
  int count = 0;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < length;) {
    if (count == capacity) return -1;
    Element& element = elements[count++];
    element = {Kind::Character, 1, pattern + i};
    const char next = pattern[i + 1];  // the dropped dot still makes a '*' stop before it
    switch (pattern[i]) {
      case '*':
        element.kind = next == '.' ? Kind::StarBeforeDot : Kind::Star;
        break;
      case '?':
        element.kind = Kind::AnyOrNone;
        break;
      case '.':
        if (next == '*' || next == '?') element.kind = Kind::DotOrEnd;
        break;
      default:
        element.length = characterLength(pattern + i, state);
        if (i + element.length > length) element.length = static_cast<unsigned char>(length - i);
    }
    i += element.length;
  }
  return count;
}

// The matching runs every position of the pattern side by side over the name, one character
// at a time, so no pattern can make it retrace its steps.
class Positions {
 public:
  explicit Positions(int count) : count_(count) {}
  void clear() { std::memset(at_, 0, sizeof at_); }
  bool has(int position) const { return at_[position]; }
  void add(int position) { at_[position] = true; }
  int count() const { return count_; }

 private:
  int count_;
  bool at_[kMaxFileName + 1] = {};
};

// Adds every position reachable from those already held without taking a character: a star
// may take none, and before a dot or at the end of the name a question mark may stand for
// nothing and a dot-or-end for the end.
void closeOver(Positions& positions, const Element* elements, bool atDot, bool atEnd) {
  for (int i = 0; i < positions.count(); ++i) {
    if (!positions.has(i)) continue;
    const Kind kind = elements[i].kind;
    if (kind == Kind::Star || kind == Kind::StarBeforeDot ||
        (kind == Kind::AnyOrNone && (atDot || atEnd)) || (kind == Kind::DotOrEnd && atEnd)) {
      positions.add(i + 1);
    }
  }
}

}  // namespace

bool matchesWildcards(const char* pattern, const char* name) {
  if (std::strcmp(pattern, "*") == 0 || std::strcmp(pattern, "*.*") == 0 ||
      std::strcmp(pattern, "*.*.") == 0) {
    return true;
  }
  Element elements[kMaxFileName];
  const int count = translate(pattern, elements, kMaxFileName);
  if (count < 0) return false;
  const char* lastDot = std::strrchr(name, '.');

  Positions first(count + 1), second(count + 1);
  Positions* current = &first;
  Positions* next = &second;
  current->add(0);
  std::mbstate_t state{};
  for (const char* at = name; *at != '\0';) {
    const unsigned char length = characterLength(at, state);
    const bool isDot = *at == '.';
    closeOver(*current, elements, isDot, false);
    next->clear();
    for (int i = 0; i < count; ++i) {
      if (!current->has(i)) continue;
      const Element& element = elements[i];
      switch (element.kind) {
        case Kind::Star:
          next->add(i);
          break;
        case Kind::StarBeforeDot:
          if (at != lastDot) next->add(i);
          break;
        case Kind::AnyOrNone:
          if (!isDot) next->add(i + 1);
          break;
        case Kind::DotOrEnd:
          if (isDot) next->add(i + 1);
          break;
        case Kind::Character:
          if (element.length == length && std::memcmp(element.text, at, length) == 0) {
            next->add(i + 1);
          }
          break;
      }
    }
    Positions* taken = current;
    current = next;
    next = taken;
    at += length;
  }
  closeOver(*current, elements, false, true);
  return current->has(count);
}

}  // namespace dovrin::platform
