// nextToken over any tail, with token storage from 1 to 64 bytes. Input: one byte that sets
// the storage's size, then the tail.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "runs/runs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t capacity = 1 + data[0] % 64;
  const std::string tail(reinterpret_cast<const char*>(data) + 1, size - 1);
  const char* begin = tail.c_str();
  const char* end = begin + std::strlen(begin);

  constexpr char kGuard = '\x5A';
  char* storage = new char[capacity + 8];
  std::memset(storage, kGuard, capacity + 8);
  std::size_t tokens = 0;
  for (const char* cursor = begin;;) {
    const char* next = dovrin::nextToken(cursor, storage, capacity);
    if (next == nullptr) {
      FUZZ_CHECK(cursor == end);
      break;
    }
    FUZZ_CHECK(next > cursor && next <= end);  // always forward, never past the end
    for (std::size_t i = capacity; i < capacity + 8; ++i) FUZZ_CHECK(storage[i] == kGuard);
    const std::size_t length = strnlen(storage, capacity);
    FUZZ_CHECK(length < capacity);
    // A token is a piece of the tail between cursor and next, or empty.
    FUZZ_CHECK(length == 0 ||
               std::string(cursor, next).find(std::string(storage, length)) != std::string::npos);
    FUZZ_CHECK(++tokens <= tail.size() + 1);
    cursor = next;
  }
  delete[] storage;
  return 0;
}
