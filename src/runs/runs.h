// The program's two ways of running: over the files a command line names, or over a folder.
#pragma once

#include <cstddef>

namespace dovrin {

struct HeaderRead;

// The Windows program's own logic begins here, called by its start-up with the command tail.
// An empty tail starts the interactive run, any other the command-line run. Always gives 0,
// the process's exit code. (The native program, whose arguments arrive split, calls
// runArguments or runInteractive itself.)
int WinMain(void* instance, void* previousInstance, const char* commandTail, int showFlag);

// Examines each file the tail names, one token completely before the next is read.
void runCommandLine(const char* commandTail);

// The same for arguments the system has split already: each one is exactly one token.
void runArguments(int count, const char* const* arguments);

// Stores the next token of the tail in `token` and gives the cursor for the following call,
// or gives null, leaving `token` untouched, when the tail holds no further token. A token of
// `capacity` bytes or more does not fit and is stored empty, so it names no file.
const char* nextToken(const char* cursor, char* token, std::size_t capacity);

// Turns one token into a full path with the stored name as its last component and checks the
// file (from `early`, a worker's read of that path, where given: see checkFile). An empty
// token, or one without a file-name part, names no file; one whose path does not fit is
// passed over, and told (tellPassedOver).
void examineToken(const char* token, const HeaderRead* early = nullptr);

// The path examineToken checks for `token`, in `fullPath` (platform::kFullPathSize bytes):
// gives 1 when formed, 0 when the token names no file. Without `search`, it looks nothing up:
// 0 also for a token whose stored name only a look into its folder can tell.
int formTokenPath(const char* token, char* fullPath, bool search);

// Looks `token` up and copies the entry's stored name over `fullPath` (a buffer of
// platform::kFullPathSize bytes) from `filePart` on; of a pattern's matches, the first the
// program's watch does not pass over (passesOver). Gives 1 when it did, 0 when nothing
// was found (the path stays as it was), and -1 when the stored name does not fit or cannot name
// exactly its own entry (see listed_name.h): the token then names no file.
int resolveStoredName(const char* token, char* fullPath, char* filePart);

// Checks every plain file of `folderPath` (neither a folder, nor hidden, nor temporary) by its
// bare name, with the folder as the current directory.
void scanFolder(const char* folderPath);

// Asks for a folder, remembers it (unless told not to), and scans it.
void runInteractive(bool rememberChoice = true);

// Scans the folder `path` names, relative to the current directory or absolute, without
// asking and without remembering it.
void runFolder(const char* path);

}  // namespace dovrin
