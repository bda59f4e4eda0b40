// On POSIX the store lives below XDG_CONFIG_HOME, so a sandbox points it at a folder of its own.
#include <cstdlib>
#include <filesystem>
#include <random>

#include "support/registry_sandbox.h"

namespace dovrin::test {

RegistrySandbox::RegistrySandbox() : maker_("HalvordTest") {
  const char* previous = std::getenv("XDG_CONFIG_HOME");
  saved_ = previous != nullptr ? previous : "";
  const auto folder = std::filesystem::temp_directory_path() /
                      ("dovrin-config-" + std::to_string(std::random_device{}()));
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
}

RegistrySandbox::~RegistrySandbox() {
  std::error_code ignored;
  std::filesystem::remove_all(std::getenv("XDG_CONFIG_HOME"), ignored);
  if (saved_.empty()) {
    unsetenv("XDG_CONFIG_HOME");
  } else {
    setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
  }
}

}  // namespace dovrin::test
