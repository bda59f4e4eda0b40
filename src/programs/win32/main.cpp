// The program's own start-up, in place of the C runtime's: the runtime would bring code,
// imports and a console-style argument split that the program has no use for.
#include <windows.h>

#include "platform/platform.h"
#include "programs/win32/exact_tail.h"
#include "runs/runs.h"

extern "C" void __cdecl dovrinStart() {
  dovrin::platform::fixNameRules();
  // From the UTF-16 line: the 8-bit one spells what the code page lacks by best fit or as '?'.
  // On the stack, in the frame the whole run lives within: as static data, the compiler would
  // store its zeros in the program file.
  dovrin::SpelledLine line;
  const char* tail =
      dovrin::exactCommandTail(GetCommandLineW(), dovrin::platform::nameRules(), line);
  const int code = dovrin::WinMain(GetModuleHandleA(nullptr), nullptr, tail, SW_SHOWDEFAULT);
  ExitProcess(static_cast<UINT>(code));
}
