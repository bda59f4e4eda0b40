// What the Win32 side of the seam gives, checked against the real system under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "repair/repair.h"
#include "support/test_support.h"

namespace dovrin {
namespace {

using test::Listing;

TEST(ActiveNameRules, FollowTheAnsiCodePage) {
  if (const char* expected = std::getenv("DOVRIN_EXPECT_ACP")) {
    ASSERT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
  }
  const NameRules& rules = platform::nameRules();
  EXPECT_EQ(rules.separator, '\\');
  // Under UTF-8 no byte leads a character that takes the next one along: every byte of a
  // character beyond ASCII lies from 0x80 up, and so is never a separator or a dot.
  EXPECT_EQ(rules.hasLeadBytes, GetACP() == 932);
  const NameRules expected = makeNameRules('\\', GetACP() == 932 ? kShiftJisLeadRanges : nullptr);
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(rules.leadByte[byte], expected.leadByte[byte]) << byte;
  }
}

std::string programFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length);
  return folder.substr(0, folder.rfind('\\') + 1);
}

TEST(OpenFile, ABareNameIsTheFileOfTheCurrentDirectoryOnly) {
  // A file of the same name beside the program must be neither read nor taken for it.
  const std::string name = "dovrin-probe.txt";
  const std::string beside = programFolder() + name;
  const std::string rar = test::headerOf(test::row("rar"));
  test::writeFile(beside, rar);
  test::TempDir dir;
  test::writeFile(dir.path() / name, "plain text, no archive at all");
  {
    test::CurrentDirectory inside(dir.path());
    EXPECT_EQ(checkFile(name.c_str()), RepairOutcome::Unchanged);
    EXPECT_EQ(checkFile("missing.txt"), RepairOutcome::Skipped);
  }
  DeleteFileA(beside.c_str());
  EXPECT_EQ(test::listing(dir.path()), (Listing{{name, "plain text, no archive at all"}}));
}

TEST(OpenFile, TakesEveryPathTheWorkingCopyHolds) {
  test::TempDir dir;
  std::string folder = dir.path().string();
  while (folder.size() < 200) {
    folder += "\\" + std::string(40, 'd');
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  const std::string path = folder + "\\" + std::string(240 - folder.size(), 'f') + ".txt";
  const std::string rar = test::headerOf(test::row("rar"));
  test::writeFile(path, rar);
  EXPECT_EQ(checkFile(path.c_str()), RepairOutcome::Renamed);
  EXPECT_EQ(test::readFile(path.substr(0, path.size() - 4) + ".rar"), rar);
}

TEST(OpenFile, RefusesWhatIsNoDiskFile) {
  for (const char* device : {"\\\\.\\NUL", "NUL", "CON", "\\\\.\\pipe\\dovrin-none"}) {
    EXPECT_EQ(platform::OpenFile(device), platform::kFileError) << device;
  }
}

}  // namespace
}  // namespace dovrin
