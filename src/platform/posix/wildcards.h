// Matching a name against a search pattern by the rules FindFirstFileA follows on Windows.
#pragma once

namespace dovrin::platform {

// Whether `name` matches `pattern`, a last path component that may hold '*' and '?'. As on
// Windows: "*" and "*.*" match every name; a '*' before a dot stops short of the name's last
// dot; a dot before a wildcard, or at the end of the pattern, also matches where the name has
// no dot; a '?' stands for one character of the locale's character set, and before a dot or at
// the end of the pattern also for none. Letters match as written: POSIX names keep their case.
bool matchesWildcards(const char* pattern, const char* name);

}  // namespace dovrin::platform
