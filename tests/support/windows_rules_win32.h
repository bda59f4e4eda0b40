// A layer over the Win32 calls a module imports that holds them to what Windows documents,
// where Wine is more lenient, and gives the listing what Wine does not carry:
// - misuse, which Windows refuses and Wine takes: conversion flags a code page does not take
//   (MB_PRECOMPOSED under UTF-8), a default character asked of UTF-8, the shell's folder dialog
//   on a thread without an apartment-threaded COM. The call fails as Windows fails it, and the
//   misuse is recorded: code that makes such a call is wrong, whatever it does next;
// - the limits of paths, when enforced: a full path of MAX_PATH characters or more, and a
//   current directory of more than MAX_PATH - 2 characters before its separator, fail as on
//   Windows before 10 version 1607, and there also where long paths are not enabled or the
//   program is not long-path aware; the 8-bit calls are always so limited. Failing so is no
//   misuse: the program meets these limits on real systems and must cope;
// - streams: NTFS opens a file's main stream for "name::$DATA", which Wine does not; the
//   layer opens the file so, and records each such open as "stream: NAME";
// - files that are not on the machine: entries named as placeholders are listed with the
//   attributes of a cloud drive's placeholder, and each open of one is recorded as a recall
//   (on Windows, the open would fetch the file);
// - opens, where watched: each CreateFile call is recorded as "open: PATH", the path as given,
//   whatever it opens (Wine reads fewer names as devices than Windows documents: COM0, LPT0
//   and COM¹ to LPT³ are files to it); and one that would let a pipe's server act as the
//   caller, without SECURITY_SQOS_PRESENT and SECURITY_ANONYMOUS, also as "impersonable: PATH".
// Test code only. Installed in every Windows test program, and carried into the real programs
// that the tests start (windows_rules_dll.cpp, program_runs.h).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace dovrin::test::rules {

// Puts the layer over what `module` imports, enforcing the limits of paths or not.
void install(HMODULE module, bool enforceLimits);

// Whether the limits of paths are enforced, and the state they were in before.
bool enforceLimits(bool on);

// Whether this process would get long paths on Windows: its manifest says longPathAware, and
// the system enables them, which DOVRIN_LONG_PATHS_ENABLED=1 stands for (Wine has no setting).
bool longPathsEnabled();

// Whether each CreateFile call is recorded, and the state it was in before. The programs the
// tests start are watched from their start.
bool watchOpens(bool on);

// An entry of this name (its last component, exactly) is a placeholder with `attributes`.
void markNotOnTheMachine(const std::wstring& name, DWORD attributes);
void forgetPlaceholders();

// What happened since the last call, and cleared: the "misuse: ...", "recalled: NAME",
// "stream: NAME", "open: PATH" or "impersonable: PATH" lines (in UTF-8), by the kind their
// line starts with.
std::vector<std::string> takeEvents(const std::string& kind);

// Also appends each event, a line of UTF-8, to the file `path`.
void reportTo(const std::wstring& path);

}  // namespace dovrin::test::rules
