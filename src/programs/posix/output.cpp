/*
 * Passes text to the platform's write and keeps the first error met on standard output, which main
 * turns into its exit status.
 */
#include "programs/posix/output.h"

#include <unistd.h>

#include <cstring>

#include "platform/posix/files.h"

namespace dovrin {
namespace {

int gOutputError = 0;

}  // namespace

void writeText(int descriptor, const char* text, std::size_t count) {
  const int error = platform::writeAll(descriptor, text, count);
  // Later failures leave the first cause in place.
  if (error != 0 && descriptor == STDOUT_FILENO && gOutputError == 0) gOutputError = error;
}

void writeText(int descriptor, const char* text) {
  writeText(descriptor, text, std::strlen(text));
}

int outputError() {
  return gOutputError;
}

}  // namespace dovrin
