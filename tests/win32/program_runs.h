// What the tests that start the real programs share: starting one as the shell does, and a
// table of names in many scripts with what each program is to make of them.
#pragma once

#include <windows.h>

#include <map>
#include <span>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace dovrin::test {

// The Windows path of the program whose Linux path the environment variable `variable` holds
// (Wine shows the Linux root as drive Z:), or empty text when it is not set. The path is taken
// to be ASCII, as the build's paths are.
std::wstring programPath(const char* variable);

// Starts `program` with `tail` behind its quoted name, in `folder`. Gives false, having
// reported the failure, when it cannot start. The program runs under the rules layer
// (support/windows_rules_win32.h), loaded from the DLL that DOVRIN_RULES_DLL names before the
// program's own code runs, with the limits of paths enforced.
bool startProgram(const std::wstring& program, const std::wstring& tail, const fs::path& folder,
                  PROCESS_INFORMATION* process);

// The same with the whole command line as given.
bool startWithLine(const std::wstring& program, std::wstring line, const fs::path& folder,
                   PROCESS_INFORMATION* process);

// Entries of these names are files not on the machine, in each program started from now on,
// with the attributes given: FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS and its kin.
void markNotOnTheMachine(const std::map<std::wstring, DWORD>& placeholders);

// What the rules layer recorded in the programs started since the last call, and cleared:
// "misuse: ..." and "recalled: NAME" lines (NAME in UTF-8).
std::vector<std::string> takeProgramEvents();

// Waits for the process to end, however long that takes, closes its handles and gives its
// exit code.
DWORD waitForExit(const PROCESS_INFORMATION& process);

// The files of a folder by their names in UTF-16, each with its content.
std::map<std::wstring, std::string> wideListing(const fs::path& folder);

// A file named in some script, holding a RAR, a ZIP or text of no known type.
struct ScriptName {
  const wchar_t* name;
  const char* type;         // the row whose header it holds; null for text
  const wchar_t* repaired;  // the name it is to get; null where it is right already
  bool in1252, in932;       // whether the code page spells the name exactly
};

// Misnamed files in Cyrillic, Greek, Japanese (whose 932 second bytes include 0x5C and 0x7C),
// Chinese, Korean, emoji and accented Latin; right names in some of them; and text.
std::span<const ScriptName> scriptNames();

// What the file holds.
std::string contentOf(const ScriptName& file);

// Whether a program running under `codePage` acts on the name: UTF-8 spells every one.
bool spelledUnder(UINT codePage, const ScriptName& file);

// The folder as it is to be after a program running under `codePage` checked each file:
// each misnamed one renamed where the code page spells its name, every byte unchanged.
std::map<std::wstring, std::string> expectedAfter(UINT codePage);

}  // namespace dovrin::test
