/*
 * All appending funnels into the counted overload, which alone checks room, copies and moves the
 * terminator, so one refusal there also stops a half-filled pattern.
 */
#include "base/bounded_text.h"

#include <cstring>

namespace dovrin {

BoundedText& BoundedText::append(const char* text, std::size_t count) {
  // While fits_ holds, length_ stays below size_, so the subtraction cannot wrap; with 8 bytes and
  // length 5, a count of 2 fits and 3 is refused, keeping the terminator's byte.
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

BoundedText& BoundedText::appendFilled(const char* pattern,
                                       std::initializer_list<const char*> values) {
  std::size_t next = 0;
  const auto fillIn = [&](std::size_t index) {
    if (index < values.size()) append(values.begin()[index]);
  };
  for (const char* at = pattern; *at != '\0';) {
    const char* percent = std::strchr(at, '%');
    if (percent == nullptr) return append(at);
    append(at, static_cast<std::size_t>(percent - at));
    if (percent[1] == 's') {
      fillIn(next++);
      at = percent + 2;
    } else if (percent[1] >= '1' && percent[1] <= '9' && percent[2] == '$' && percent[3] == 's') {
      // Leaves next alone: in "%2$s %s" the plain placeholder still takes the first value.
      fillIn(static_cast<std::size_t>(percent[1] - '1'));
      at = percent + 4;
    } else {
      append('%');
      // After a lone trailing '%', stepping 1 lands on the terminator; 2 would pass it.
      at = percent + (percent[1] == '%' ? 2 : 1);
    }
  }
  return *this;
}

BoundedText& BoundedText::endWith(char byte) {
  return length_ > 0 && buffer_[length_ - 1] == byte ? *this : append(byte);
}

}  // namespace dovrin
