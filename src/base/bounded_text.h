// Text built into a buffer of fixed size. Each piece is appended whole or not at all; one that
// does not fit marks the text, every later append is then refused too, and the caller asks
// once, at the end, whether the whole text fits. The text is zero-terminated at every step.
#pragma once

#include <cstddef>
#include <initializer_list>

namespace dovrin {

class BoundedText {
 public:
  // `size` bytes at `buffer`, the terminator included. No room for a terminator is no room.
  BoundedText(char* buffer, std::size_t size) : buffer_(buffer), size_(size), fits_(size > 0) {
    if (fits_) buffer_[0] = '\0';
  }
  template <std::size_t kSize>
  explicit BoundedText(char (&buffer)[kSize]) : BoundedText(buffer, kSize) {}

  BoundedText& append(const char* text, std::size_t count);
  BoundedText& append(const char* text);
  BoundedText& append(char byte);

  // Appends `pattern` with its placeholders filled in from `values`: "%s" takes the next
  // value, "%N$s" (N from 1 to 9) value N, "%%" is a percent sign. These are the placeholders
  // of a message's translation, which may put its values in another order; a placeholder
  // without a value stands for nothing, and any other '%' is itself. No value is ever read
  // as a pattern.
  BoundedText& appendFilled(const char* pattern, std::initializer_list<const char*> values);

  // Appends `byte` unless the text already ends in it. The test is on the last byte, which
  // in a double-byte code page may be the second half of a character.
  BoundedText& endWith(char byte);

  bool fits() const { return fits_; }
  std::size_t length() const { return length_; }
  const char* text() const { return buffer_; }

 private:
  char* buffer_;
  std::size_t size_;
  std::size_t length_ = 0;
  bool fits_;
};

}  // namespace dovrin
