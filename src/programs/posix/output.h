// How the native program writes what it prints, and what it remembers of a failed write.
#pragma once

#include <cstddef>

namespace dovrin {

// Writes `count` bytes to the descriptor. A failed write to standard output is remembered (see
// outputError); one to standard error has nowhere to be told.
void writeText(int descriptor, const char* text, std::size_t count);
void writeText(int descriptor, const char* text);

// 0 when all that was meant for standard output was written, else the errno of the first
// write there that failed.
int outputError();

}  // namespace dovrin
