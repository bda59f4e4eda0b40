// On Windows the store is the real registry: a sandbox is a maker key of its own, deleted after.
#include <windows.h>

#include <random>

#include "support/registry_sandbox.h"

namespace dovrin::test {

RegistrySandbox::RegistrySandbox()
    : maker_("HalvordTest" + std::to_string(std::random_device{}())) {}

RegistrySandbox::~RegistrySandbox() {
  RegDeleteTreeA(HKEY_CURRENT_USER, ("Software\\" + maker_).c_str());
}

}  // namespace dovrin::test
