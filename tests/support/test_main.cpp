// Tests start as the program does: with the name rules of the system they run on.
#include <gtest/gtest.h>

#include <clocale>

#include "platform/platform.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  dovrin::platform::fixNameRules();
  testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  // A run that skipped every case it selected proved nothing: CTest is told so, to list it as
  // skipped rather than passed (SKIP_RETURN_CODE in tests/CMakeLists.txt).
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  constexpr int kSkipped = 77;
  if (failed == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0) {
    return kSkipped;
  }
  return failed;
}
