#include "base/bounded_text.h"

#include <cstring>

namespace dovrin {

BoundedText& BoundedText::append(const char* text, std::size_t count) {
  if (!fits_ || count >= size_ - length_) {
    fits_ = false;
    return *this;
  }
  std::memcpy(buffer_ + length_, text, count);
  length_ += count;
  buffer_[length_] = '\0';
  return *this;
}

BoundedText& BoundedText::append(const char* text) {
  return append(text, std::strlen(text));
}

BoundedText& BoundedText::append(char byte) {
  return append(&byte, 1);
}

BoundedText& BoundedText::endWith(char byte) {
  return length_ > 0 && buffer_[length_ - 1] == byte ? *this : append(byte);
}

}  // namespace dovrin
