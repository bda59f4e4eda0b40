// Tests start as the program does: with the name rules of the system they run on.
#include <gtest/gtest.h>

#include <clocale>

#include "platform/platform.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  dovrin::platform::fixNameRules();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
