// The folder chooser on Linux: GTK's folder chooser when there is a display, otherwise a
// question on the terminal. GTK is loaded only when the chooser is shown, so the command-line
// runs start without it and work where it is not installed.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/bounded_text.h"
#include "platform/platform.h"
#include "platform/posix/files.h"
#include "platform/posix/messages.h"
#include "platform/posix/renames.h"
#include "shell/folder_chooser.h"
#include "shell/posix/xdg.h"

namespace dovrin {

namespace {

// Room for the title in any charset; a translation that needs more is not shown.
constexpr std::size_t kTitleSize = 512;
char gTitle[kTitleSize];

constexpr const char* kChooserTitle =
    // TRANSLATORS: the title of the folder chooser, the one window the program shows.
    platform::translatable("The folder of the files whose extensions are to be fixed");

// `text` from the charset `from` into `to`, into `buffer` (`size` bytes, the terminator
// included): whole, or false. iconv keeps what it needs inside the C library, and it is
// closed again here.
bool convert(const char* text, const char* from, const char* to, char* buffer, std::size_t size) {
  if (std::strcmp(from, to) == 0) return BoundedText(buffer, size).append(text).fits();
  const iconv_t conversion = iconv_open(to, from);
  if (conversion == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))) return false;
  constexpr auto kFailed = static_cast<std::size_t>(-1);
  char* in = const_cast<char*>(text);
  std::size_t inLeft = std::strlen(text);
  char* out = buffer;
  std::size_t outLeft = size - 1;
  // The second call ends a charset that shifts between states in its initial one.
  const bool whole = iconv(conversion, &in, &inLeft, &out, &outLeft) != kFailed &&
                     iconv(conversion, nullptr, nullptr, &out, &outLeft) != kFailed;
  iconv_close(conversion);
  *out = '\0';
  return whole;
}

// `path` made absolute and given a trailing '/', into `result` (kChosenFolderSize bytes), if
// it names a folder.
bool takeFolder(const char* path, char* result) {
  char full[platform::kFullPathSize];
  char* filePart = nullptr;
  const std::uint32_t length = platform::GetFullPathNameA(path, sizeof full, full, &filePart);
  if (length == 0 || length >= sizeof full || !platform::isFolder(full)) return false;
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

// Whether a Unix socket takes a connection: at a path, or under a name in the abstract
// namespace. Nothing is sent on it: it is closed again at once.
bool acceptsConnection(const char* name, std::size_t length, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t start = abstract ? 1 : 0;  // an abstract name follows a zero byte
  if (length == 0 || start + length >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + start, name, length);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto size =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + start + length + (abstract ? 0 : 1));
  const bool accepted = connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 ||
                        errno == EAGAIN || errno == EINPROGRESS;  // a full backlog still listens
  close(fd);
  return accepted;
}

int hexDigit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// One entry of a D-Bus address ("unix:path=/run/user/1000/bus,guid=..."): false only for a
// Unix socket that takes no connection; other transports are taken as reachable, since
// checking them costs more than the noise this spares.
bool entryReachable(const char* entry, const char* end) {
  constexpr char kUnix[] = "unix:";
  if (static_cast<std::size_t>(end - entry) < sizeof kUnix - 1 ||
      std::strncmp(entry, kUnix, sizeof kUnix - 1) != 0) {
    return true;
  }
  for (const char* key = entry + sizeof kUnix - 1; key < end;) {
    const char* keyEnd = static_cast<const char*>(std::memchr(key, ',', end - key));
    if (keyEnd == nullptr) keyEnd = end;
    const bool path = std::strncmp(key, "path=", 5) == 0;
    if (path || std::strncmp(key, "abstract=", 9) == 0) {
      // The value with its %XX escapes undone.
      char name[sizeof(sockaddr_un::sun_path)];
      std::size_t length = 0;
      for (const char* at = key + (path ? 5 : 9); at < keyEnd; ++at) {
        int byte = static_cast<unsigned char>(*at);
        if (byte == '%') {
          const int high = keyEnd - at > 2 ? hexDigit(at[1]) : -1;
          const int low = high >= 0 ? hexDigit(at[2]) : -1;
          if (low < 0) return false;
          byte = high * 16 + low;
          at += 2;
        }
        if (length + 1 >= sizeof name) return false;
        name[length++] = static_cast<char>(byte);
      }
      return acceptsConnection(name, length, !path);
    }
    key = keyEnd + 1;
  }
  return false;
}

// Whether GTK would find a session bus as GLib looks for one: every entry of
// DBUS_SESSION_BUS_ADDRESS when it is set, else the socket "bus" in XDG_RUNTIME_DIR if it is
// the user's. Without one GLib would spawn dbus-launch, which is taken as no bus.
bool sessionBusReachable() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    for (const char* entry = address; *entry != '\0';) {
      const char* end = std::strchr(entry, ';');
      if (end == nullptr) end = entry + std::strlen(entry);
      if (end > entry && entryReachable(entry, end)) return true;
      entry = *end != '\0' ? end + 1 : end;
    }
    return false;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  char bus[sizeof(sockaddr_un::sun_path)];
  struct stat status;
  return runtime != nullptr && runtime[0] != '\0' &&
         BoundedText(bus).append(runtime).append("/bus").fits() && stat(bus, &status) == 0 &&
         S_ISSOCK(status.st_mode) && status.st_uid == geteuid() &&
         acceptsConnection(bus, std::strlen(bus), false);
}

// Without a session bus GTK's settings go to dconf, which warns on standard error at every
// change and leaves its cache in the home folder. GTK's in-memory settings keep such a run
// quiet and leave nothing behind; with a bus, or a backend the user chose, GTK is left as it
// is. Decided before GTK loads, since GLib reads the choice once.
void chooseGtkSettings() {
  if (std::getenv("GSETTINGS_BACKEND") == nullptr && !sessionBusReachable()) {
    setenv("GSETTINGS_BACKEND", "memory", 0);
  }
}

// GTK with a display, or false. Once loaded it stays: GTK cannot be unloaded.
bool loadGtk(Gtk& gtk) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || display[0] == '\0') && (wayland == nullptr || wayland[0] == '\0')) {
    return false;
  }
  chooseGtkSettings();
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
  // GTK takes UTF-8, whatever the locale's charset.
  char utf8[kTitleSize];
  if (!convert(title, nl_langinfo(CODESET), "UTF-8", utf8, sizeof utf8)) {
    BoundedText(utf8).append(kChooserTitle);
  }
  GtkFileChooserNative* dialog =
      gtk.nativeNew(utf8, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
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

// Standard error has nowhere to tell of a write that fails.
void say(const char* text, std::size_t length) {
  platform::writeAll(STDERR_FILENO, text, length);
}

void say(const char* text) {
  say(text, std::strlen(text));
}

enum class Line { Read, NoPath, End };  // NoPath: too long for a path, or holding a NUL byte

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
  bool noPath = false;
  for (;;) {
    char byte;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && awaitInput()) continue;
      if (length == 0 && !noPath) return Line::End;
      break;  // a last line without its line feed
    }
    if (byte == '\n') break;
    if (byte == '\0') {
      noPath = true;  // no path holds one: such a line names no folder, not even the initial
    } else if (length + 1 < size) {
      line[length++] = byte;
    } else {
      noPath = true;
    }
  }
  line[length] = '\0';
  return noPath ? Line::NoPath : Line::Read;
}

void chooseOnTerminal(const char* title, const char* initialPath, char* result) {
  for (;;) {
    say(title);
    say("\n[");
    say(initialPath);
    say("] ");
    char line[platform::kFullPathSize];
    const Line outcome = readLine(line, sizeof line);
    if (outcome == Line::End) {
      say("\n");  // ends the prompt's line, as the Enter that was not typed would
      return;
    }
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
    char told[sizeof line + 256];
    BoundedText text(told);
    text.appendFilled(platform::translate("not a folder: %s\n"), {line});
    say(told, text.length());
  }
}

}  // namespace

void defaultFolder(char* buffer, std::size_t size) {
  char download[platform::kFullPathSize];
  const char* home = std::getenv("HOME");
  const char* folder = downloadFolder(download, sizeof download) ? download
                       : home != nullptr && home[0] == '/'       ? home
                                                                 : "/";
  if (!BoundedText(buffer, size).append(folder).endWith('/').fits()) {
    BoundedText(buffer, size).append('/');
  }
}

// In the user's language where the locale's charset spells it, else in English: a charset
// that cannot spell a translation would show a question mark for each character it lacks.
const char* chooserTitle() {
  char utf8[kTitleSize];
  const char* title = platform::translateToUtf8(kChooserTitle, utf8, sizeof utf8);
  return title != kChooserTitle &&
                 convert(title, "UTF-8", nl_langinfo(CODESET), gTitle, sizeof gTitle)
             ? gTitle
             : kChooserTitle;
}

const char* chooseFolder(void*, const char* title, const char* initialPath, char* result) {
  result[0] = '\0';
  if (std::strlen(initialPath) >= platform::kMaxPath) return result;
  // GTK's threads start with the signals that end the process held, and keep them held, so
  // that none of those threads ends the process in the midst of a rename's steps. Here they
  // wait until the dialog has closed, then act before any file is touched.
  sigset_t ending, saved;
  platform::endingSignals(&ending);
  pthread_sigmask(SIG_BLOCK, &ending, &saved);
  Gtk gtk;
  const bool shown = loadGtk(gtk);
  if (shown) chooseWithGtk(gtk, title, initialPath, result);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (!shown) chooseOnTerminal(title, initialPath, result);
  return result;
}

}  // namespace dovrin
