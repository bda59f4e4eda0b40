// Tests start as the program does: with the name rules of the system they run on.
#include <gtest/gtest.h>

#include <clocale>

#include <cstdio>

#include "platform/platform.h"
#include "support/system.h"

namespace {

// A call the system would refuse as misuse fails the run, naming the test that made it.
class MisuseListener : public testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const testing::TestInfo& test) override {
    for (const std::string& misuse : dovrin::test::takeMisuses()) {
      std::printf("%s.%s: refused by the system's rules: %s\n", test.test_suite_name(), test.name(),
                  misuse.c_str());
      misused = true;
    }
  }
  bool misused = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  dovrin::platform::fixNameRules();
  dovrin::test::holdToTheSystemsRules();
  testing::InitGoogleTest(&argc, argv);
  auto* misuses = new MisuseListener;  // owned by the listeners
  testing::UnitTest::GetInstance()->listeners().Append(misuses);
  const int failed = RUN_ALL_TESTS() != 0 || misuses->misused ? 1 : 0;
  // A run that skipped every case it selected proved nothing: CTest is told so, to list it as
  // skipped rather than passed (SKIP_RETURN_CODE in tests/CMakeLists.txt).
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  constexpr int kSkipped = 77;
  if (failed == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0) {
    return kSkipped;
  }
  return failed;
}
