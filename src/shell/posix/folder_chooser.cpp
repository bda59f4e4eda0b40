// The folder chooser on Linux: GTK's folder chooser when there is a display, otherwise a
// question on the terminal. GTK is loaded only when the chooser is shown, so the command-line
// runs start without it and work where it is not installed.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/bounded_text.h"
#include "platform/platform.h"
#include "platform/posix/xdg.h"
#include "shell/folder_chooser.h"

namespace dovrin {

const char kChooserTitle[] = "拡張子を修正するファイルのあるディレクトリ";

namespace {

bool isFolder(const char* path) {
  struct stat status;
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// `path` made absolute and given a trailing '/', into `result` (kChosenFolderSize bytes), if
// it names a folder.
bool takeFolder(const char* path, char* result) {
  char full[platform::kFullPathSize];
  char* filePart = nullptr;
  const std::uint32_t length = platform::GetFullPathNameA(path, sizeof full, full, &filePart);
  if (length == 0 || length >= sizeof full || !isFolder(full)) return false;
  return BoundedText(result, kChosenFolderSize).append(full).endWith('/').fits();
}

// ---- GTK ------------------------------------------------------------------------------------

struct Gtk {
  decltype(&gtk_init_check) initCheck;
  decltype(&gtk_file_chooser_native_new) nativeNew;
  decltype(&gtk_native_dialog_set_modal) setModal;
  decltype(&gtk_native_dialog_run) run;
  decltype(&gtk_file_chooser_set_current_folder) setCurrentFolder;
  decltype(&gtk_file_chooser_get_filename) getFilename;
  decltype(&gtk_events_pending) eventsPending;
  decltype(&gtk_main_iteration) mainIteration;
  decltype(&g_free) free;
  decltype(&g_object_unref) unref;
};

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// GTK with a display, or false. Once loaded it stays: GTK cannot be unloaded.
bool loadGtk(Gtk& gtk) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || display[0] == '\0') && (wayland == nullptr || wayland[0] == '\0')) {
    return false;
  }
  void* library = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  return resolve(library, "gtk_init_check", gtk.initCheck) &&
         resolve(library, "gtk_file_chooser_native_new", gtk.nativeNew) &&
         resolve(library, "gtk_native_dialog_set_modal", gtk.setModal) &&
         resolve(library, "gtk_native_dialog_run", gtk.run) &&
         resolve(library, "gtk_file_chooser_set_current_folder", gtk.setCurrentFolder) &&
         resolve(library, "gtk_file_chooser_get_filename", gtk.getFilename) &&
         resolve(library, "gtk_events_pending", gtk.eventsPending) &&
         resolve(library, "gtk_main_iteration", gtk.mainIteration) &&
         resolve(library, "g_free", gtk.free) && resolve(library, "g_object_unref", gtk.unref) &&
         gtk.initCheck(nullptr, nullptr);
}

void chooseWithGtk(const Gtk& gtk, const char* title, const char* initialPath, char* result) {
  GtkFileChooserNative* dialog =
      gtk.nativeNew(title, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  auto* native = reinterpret_cast<GtkNativeDialog*>(dialog);
  auto* chooser = reinterpret_cast<GtkFileChooser*>(dialog);
  gtk.setModal(native, TRUE);
  gtk.setCurrentFolder(chooser, initialPath);
  if (gtk.run(native) == GTK_RESPONSE_ACCEPT) {
    if (gchar* chosen = gtk.getFilename(chooser)) {
      takeFolder(chosen, result);
      gtk.free(chosen);
    }
  }
  gtk.unref(dialog);
  while (gtk.eventsPending()) gtk.mainIteration();  // let the window close before the scan
}

// ---- Terminal -------------------------------------------------------------------------------

void say(const char* text, std::size_t length) {
  for (std::size_t left = length; left > 0;) {
    const ssize_t written = write(STDERR_FILENO, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

void say(const char* text) {
  say(text, std::strlen(text));
}

// UTF-8 `text` (the title, as the source spells it) in the charset of the locale, as a
// terminal in that charset shows it; unchanged where that charset cannot spell it all. iconv
// keeps what it needs inside the C library, and it is closed again here.
void sayInLocale(const char* text) {
  const char* charset = nl_langinfo(CODESET);
  const std::size_t length = std::strlen(text);
  if (std::strcmp(charset, "UTF-8") != 0) {
    const iconv_t conversion = iconv_open(charset, "UTF-8");
    if (conversion != reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))) {
      constexpr auto kFailed = static_cast<std::size_t>(-1);
      char converted[512];  // a title is short; a longer one stays as it is
      char* in = const_cast<char*>(text);
      std::size_t inLeft = length;
      char* out = converted;
      std::size_t outLeft = sizeof converted;
      // The second call ends a charset that shifts between states in its initial one.
      const bool whole = iconv(conversion, &in, &inLeft, &out, &outLeft) != kFailed &&
                         iconv(conversion, nullptr, nullptr, &out, &outLeft) != kFailed;
      iconv_close(conversion);
      if (whole) {
        say(converted, static_cast<std::size_t>(out - converted));
        return;
      }
    }
  }
  say(text, length);
}

enum class Line { Read, TooLong, End };

// Waits until standard input has something to read, its end included. A caller may leave it
// non-blocking (a shared terminal, a pipe of another program); an empty read then says "not
// yet", not "no more".
bool awaitInput() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    const int ready = poll(&input, 1, -1);
    if (ready > 0) return (input.revents & POLLNVAL) == 0;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// One line of standard input, read a byte at a time so nothing after it is consumed.
Line readLine(char* line, std::size_t size) {
  std::size_t length = 0;
  bool tooLong = false;
  for (;;) {
    char byte;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && awaitInput()) continue;
      if (length == 0 && !tooLong) return Line::End;
      break;  // a last line without its line feed
    }
    if (byte == '\n') break;
    if (length + 1 < size) {
      line[length++] = byte;
    } else {
      tooLong = true;
    }
  }
  line[length] = '\0';
  return tooLong ? Line::TooLong : Line::Read;
}

void chooseOnTerminal(const char* title, const char* initialPath, char* result) {
  for (;;) {
    sayInLocale(title);
    say("\n[");
    say(initialPath);
    say("] ");
    char line[platform::kFullPathSize];
    const Line outcome = readLine(line, sizeof line);
    if (outcome == Line::End) return;
    if (outcome == Line::Read) {
      const char* home = std::getenv("HOME");
      char expanded[platform::kFullPathSize];
      const char* path = line;
      if (line[0] == '\0') {
        path = initialPath;
      } else if (line[0] == '~' && (line[1] == '/' || line[1] == '\0') && home != nullptr &&
                 BoundedText(expanded).append(home).append(line + 1).fits()) {
        path = expanded;
      }
      if (takeFolder(path, result)) return;
    }
    say("not a folder: ");
    say(line);
    say("\n");
  }
}

}  // namespace

void defaultFolder(char* buffer, std::size_t size) {
  char download[platform::kFullPathSize];
  const char* home = std::getenv("HOME");
  const char* folder = platform::downloadFolder(download, sizeof download) ? download
                       : home != nullptr && home[0] == '/'                 ? home
                                                                           : "/";
  if (!BoundedText(buffer, size).append(folder).endWith('/').fits()) {
    BoundedText(buffer, size).append('/');
  }
}

const char* chooseFolder(void*, const char* title, const char* initialPath, char* result) {
  result[0] = '\0';
  if (std::strlen(initialPath) >= platform::kMaxPath) return result;
  Gtk gtk;
  if (loadGtk(gtk)) {
    chooseWithGtk(gtk, title, initialPath, result);
  } else {
    chooseOnTerminal(title, initialPath, result);
  }
  return result;
}

}  // namespace dovrin
