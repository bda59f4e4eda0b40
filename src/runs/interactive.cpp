#include "platform/platform.h"
#include "runs/runs.h"
#include "shell/folder_chooser.h"
#include "shell/profile_store.h"

namespace dovrin {
namespace {

constexpr char kMaker[] = "Halvord";
constexpr char kProgram[] = "Dovrin";
constexpr char kLastFolder[] = "latepath";

}  // namespace

void runInteractive(bool rememberChoice) {
  ProfileStore store;
  store.setNames(kMaker, kProgram);

  char defaultText[platform::kMaxValueSize];
  defaultFolder(defaultText, sizeof defaultText);
  char stored[platform::kMaxValueSize];
  store.readString("", kLastFolder, stored, defaultText);

  char chosen[kChosenFolderSize];
  chooseFolder(nullptr, chooserTitle(), stored, chosen);
  if (chosen[0] == '\0') return;  // cancelled: nothing stored, nothing touched

  // Stored before the scan, so the next run opens here whatever the scan does.
  if (rememberChoice) store.writeString("", kLastFolder, chosen);
  scanFolder(chosen);
}

}  // namespace dovrin
