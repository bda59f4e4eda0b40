// A per-user settings store of a test's own, so that tests never touch the user's settings.
#pragma once

#include <string>

namespace dovrin::test {

class RegistrySandbox {
 public:
  RegistrySandbox();
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

  // The maker name to store under: its key is this sandbox's alone.
  const std::string& maker() const { return maker_; }

 private:
  std::string maker_;
  std::string saved_;  // what the sandbox replaced, restored at the end
};

}  // namespace dovrin::test
