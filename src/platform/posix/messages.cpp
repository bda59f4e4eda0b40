#include "platform/posix/messages.h"

#include <langinfo.h>
#include <libintl.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "base/bounded_text.h"
#include "platform/posix/files.h"

namespace dovrin::platform {

namespace {

// Where the catalogues are installed, from the folder the program is installed in (or, given
// an absolute path, wherever that is): the build says, from its install folders.
constexpr char kInstalledCatalogues[] = DOVRIN_INSTALLED_CATALOGUES;
// Where the build tree makes them, beside the program it builds.
constexpr char kBuiltCatalogues[] = "locale";

}  // namespace

// The empty text is its own translation: gettext would give the catalogue's header for it.
const char* translate(const char* text) {
  return text[0] != '\0' ? dgettext(kTextDomain, text) : text;
}

const char* translateToUtf8(const char* text, char* buffer, std::size_t size) {
  if (text[0] == '\0') return text;
  // The catalogue's text comes in the charset it is bound to, by default the locale's: bound
  // to UTF-8 for this one look-up, and then to the locale's again.
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  const char* translated = dgettext(kTextDomain, text);
  const bool copied = translated != text && BoundedText(buffer, size).append(translated).fits();
  bind_textdomain_codeset(kTextDomain, nl_langinfo(CODESET));
  return copied ? buffer : text;
}

const char* describeError(int error) {
  if (error == kNotRegularFile) return translate("Not a regular file");
  return std::strerror(error);
}

void findCatalogues() {
  char program[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof program) return;  // or cut short
  program[length] = '\0';
  char* separator = std::strrchr(program, '/');
  if (separator == nullptr) return;
  *separator = '\0';  // the program's folder
  for (const char* catalogues : {kInstalledCatalogues, kBuiltCatalogues}) {
    char folder[PATH_MAX];
    BoundedText path(folder);
    if (catalogues[0] != '/') path.append(program).append('/');
    if (path.append(catalogues).fits() && isFolder(folder)) {
      bindtextdomain(kTextDomain, folder);
      return;
    }
  }
}

}  // namespace dovrin::platform
