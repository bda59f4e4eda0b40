// The walk over the common types that checkFile makes when asked to.
#include "repair/repair.h"

namespace dovrin {
namespace {

// The rows exclude each other, so the first that the header carries is the only one. Every
// file that none of the four is comes here, so a row is passed over by the first byte of its
// first clue before it is looked at whole.
RepairOutcome planCommonTypes(const char* path, const unsigned char* header, char* newName,
                              bool* tooLong) {
  for (const CommonType& row : kCommonTypes) {
    const Clue& first = row.clues[0];
    if (header[first.offset] == static_cast<unsigned char>(first.bytes[0]) &&
        carries(header, row)) {
      return detail::planCommonType(path, header, row, newName, tooLong);
    }
  }
  return RepairOutcome::Unchanged;
}

}  // namespace

void recogniseCommonTypes(bool recognise) {
  detail::planFurther(recognise ? &planCommonTypes : nullptr);
}

}  // namespace dovrin
