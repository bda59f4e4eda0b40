#pragma once

#include "platform/platform.h"

namespace dovrin::fuzz {

// The renames issued since the count was last set to zero; the first two are kept.
struct Renames {
  int count;
  char from[2][platform::kMaxPath + 1];
  char to[2][platform::kMaxPath + 1];
};
extern Renames gRenames;

// The name rules platform::nameRules() gives, as the input chooses them.
void useNameRules(const NameRules& rules);

}  // namespace dovrin::fuzz
