#include "base/bounded_text.h"
#include "platform/platform.h"
#include "runs/listed_name.h"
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
  // A stored folder that is no folder on a disk (a device's, a pipe's) never reaches the shell,
  // which looks at what it is given: the dialog opens at the default, as on a first run.
  const NameRules& rules = platform::nameRules();
  if (!namesItsOwnPath(stored, rules)) BoundedText(stored).append(defaultText);

  char chosen[kChosenFolderSize];
  chooseFolder(nullptr, chooserTitle(), stored, chosen);
  // Cancelled, or a choice that is no folder on a disk: nothing stored, nothing touched.
  if (chosen[0] == '\0' || !namesItsOwnPath(chosen, rules)) return;

  // Stored before the scan, so the next run opens here whatever the scan does.
  if (rememberChoice) store.writeString("", kLastFolder, chosen);
  scanFolder(chosen);
}

}  // namespace dovrin
