// What the program says, in the user's language where a catalogue has it: gettext, as the C
// library gives it. Each text is its English, and is the key by which a catalogue finds its
// translation (po/, one catalogue a language).
#pragma once

#include <cstddef>

namespace dovrin::platform {

inline constexpr char kTextDomain[] = "dovrin";

// Marks `text` for the catalogues where it is defined apart from where it is translated.
constexpr const char* translatable(const char* text) {
  return text;
}

// `text` in the language of the messages' locale (LC_MESSAGES, or LANGUAGE's list), in the
// charset of the locale's LC_CTYPE; `text` itself where no catalogue translates it.
const char* translate(const char* text);

// The same in UTF-8, as GTK takes text, or `text` itself. Into `buffer` (`size` bytes) when
// translated; a translation that does not fit is none.
const char* translateToUtf8(const char* text, char* buffer, std::size_t size);

// Points gettext at the program's catalogues: share/locale beside the program as it is
// installed, or, for the program in its build tree, the catalogues built beside it. Without
// /proc, or where neither is there, the system's own place for them is used.
void findCatalogues();

// What went wrong, for an errno value, in the user's language: strerror's words, or ours where
// the C library has none (the kernel's refusal to open what is no regular file is newer than
// it, and strerror would call it "Unknown error 134").
const char* describeError(int error);

}  // namespace dovrin::platform
