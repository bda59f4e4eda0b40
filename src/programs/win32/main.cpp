// The program's own start-up, in place of the C runtime's: the runtime would bring code,
// imports and a console-style argument split that the program has no use for.
#include <windows.h>

#include "platform/platform.h"
#include "runs/command_tail.h"
#include "runs/runs.h"

extern "C" void __cdecl dovrinStart() {
  dovrin::platform::fixNameRules();
  const char* tail = dovrin::commandTail(GetCommandLineA(), dovrin::platform::nameRules());
  const int code = dovrin::WinMain(GetModuleHandleA(nullptr), nullptr, tail, SW_SHOWDEFAULT);
  ExitProcess(static_cast<UINT>(code));
}
