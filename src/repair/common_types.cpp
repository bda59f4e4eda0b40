// The walk over the common types that checkFile makes when asked to.
#include "repair/repair.h"

namespace dovrin {
namespace {

// The rows exclude each other, so the first that the header carries is the only one.
RepairOutcome tryCommonTypes(const char* path, const unsigned char* header) {
  for (const CommonType& row : kCommonTypes) {
    if (carries(header, row)) return tryRepair(path, header, row);
  }
  return RepairOutcome::Unchanged;
}

}  // namespace

void recogniseCommonTypes(bool recognise) {
  detail::checkFurther(recognise ? &tryCommonTypes : nullptr);
}

}  // namespace dovrin
