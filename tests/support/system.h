// The few facts about the system under test that the seam's contract lets differ.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dovrin::test {

// A path that names a device, which OpenFile must refuse.
const char* devicePath();

// Names match without regard to the case of letters (Windows) or only as written (POSIX).
bool namesIgnoreCase();

// ReadFile delivers what a file shorter than asked holds (Windows), or reads nothing of it
// (POSIX, where reading a pseudo file of no reported size can change it).
bool shortFilesAreRead();

// The Win32 calls are Wine's, whose FindFirstFileA follows the Windows wildcard rules only in
// part.
bool underWine();

// "あ" (U+3042) in the active character set, after making a multibyte one active where the
// process may (POSIX switches LC_CTYPE to C.UTF-8 for the rest of the test); empty where the
// active code page cannot write it.
std::string multibyteCharacter();

// `name`, bytes in the active character set, as a path inside `folder`. (On Windows the C
// runtime would read the bytes in the locale's code page, which the program's manifest leaves
// as it was when it makes UTF-8 the active one.)
std::filesystem::path pathIn(const std::filesystem::path& folder, const std::string& name);

// The root of the file system that holds `path`, as GetFullPathNameA writes it.
std::string rootOf(const std::string& path);

// `path` as the file calls take it without normalizing it: on Windows behind "\\?\", where a
// component keeps a dot or a space at its end; elsewhere as it is.
std::filesystem::path withoutNormalizing(const std::filesystem::path& path);

enum class EntryKind { kFile, kFolder, kLink, kOther };

struct Entry {
  std::string name;            // relative to the folder listed, '/' between its components
  std::filesystem::path path;  // the path to open it by
  EntryKind kind;
};

// Every entry below `folder`, each by its name as stored, a trailing dot or space included.
std::vector<Entry> entriesBelow(const std::filesystem::path& folder);

// Removes `folder` and all it holds, each entry by its name as stored; nothing if it is gone.
void removeTree(const std::filesystem::path& folder);

// Holds the calls of the test program to what the system documents where the one the tests
// run on is more lenient (Windows under Wine: support/windows_rules_win32.h), once, at start.
void holdToTheSystemsRules();

// The calls since the last time that the system would have refused as misuse, one a line.
std::vector<std::string> takeMisuses();

}  // namespace dovrin::test
