#!/usr/bin/env bash
# The interactive run of the native program, started without arguments: first through the
# terminal question, then through the GTK folder chooser on a virtual display, driven by keys.
# Usage: interactive_native.sh path/to/dovrin path/to/await_open [screenshot-folder]
set -u
dovrin=$(realpath "$1")
await_open=$(realpath "$2")
shots=${3:-$(pwd)}
here=$(dirname "$(realpath "$0")")
mkdir -p "$shots"
source "$here/display.sh"
source "$here/files.sh"
work=$(mktemp -d)
trap 'stop_display; chmod -R u+rwx "$work"; rm -rf "$work"' EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/config NO_AT_BRIDGE=1
unset GSETTINGS_BACKEND DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR
unset LANGUAGE  # each run sets the locale it is about; LANGUAGE would choose over it
# A sanitized build reports what GTK keeps until exit; that is GTK's, not a leak of ours.
export LSAN_OPTIONS=suppressions=$here/lsan-gtk.supp:print_suppressions=0
unset WAYLAND_DISPLAY DISPLAY
downloads=$HOME/Downloads other=$HOME/other
latepath=$XDG_CONFIG_HOME/Halvord/Dovrin/latepath
mkdir -p "$downloads/sub" "$other" "$XDG_CONFIG_HOME"
echo 'XDG_DOWNLOAD_DIR="$HOME/Downloads"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
stored() { cat "$latepath" 2>/dev/null || echo '<nothing>'; }

# ---- The terminal question ----
rar >"$downloads/a.txt"; rar >"$downloads/sub/inner.txt"; rar >"$downloads/.hidden.txt"
printf '\n' | timeout 20 "$dovrin" 2>/dev/null
expect "terminal: exit code" 0 $?
expect "terminal: the default folder is scanned" ".hidden.txt a.rar sub sub/inner.txt " \
  "$(names "$downloads")"
expect "terminal: the folder is stored" "$downloads/" "$(stored)"

rm "$XDG_CONFIG_HOME/user-dirs.dirs"  # the default is now the home folder
zip >"$downloads/b.txt"
printf '\n' | timeout 20 "$dovrin" 2>/dev/null
expect "terminal: the second run starts at the stored folder" \
  ".hidden.txt a.rar b.zip sub sub/inner.txt " "$(names "$downloads")"

zip >"$downloads/c.txt"
timeout 20 "$dovrin" </dev/null 2>/dev/null
expect "terminal: end of input: exit code" 0 $?
expect "terminal: end of input touches nothing" ".hidden.txt a.rar b.zip c.txt sub sub/inner.txt " \
  "$(names "$downloads")"
expect "terminal: end of input stores nothing" "$downloads/" "$(stored)"

rar >"$other/d.txt"
printf '/no/such/folder\n~/other\n' | timeout 20 "$dovrin" 2>/dev/null
expect "terminal: a wrong path, then a right one" "d.rar " "$(names "$other")"
expect "terminal: the right one is stored" "$other/" "$(stored)"

# ---- The settings file kept as a link, as an ordinary user ----
# A dotfile manager keeps latepath as a link into a folder of its own. The run reads the folder
# through the link, and stores the next one at the link's end, keeping the link; where the user
# may not write there, nothing is stored, and the chosen folder is scanned all the same.
chmod 755 "$work"
user=$work/user
mkdir -p "$user" && cp "$dovrin" "$user/dovrin" && chmod 755 "$user" "$user/dovrin"
run_as_user() {
  as_user env HOME="$user/home" XDG_CONFIG_HOME="$user/home/.config" timeout 20 "$user/dovrin" \
    2>/dev/null
}
link=../../../../dotfiles/latepath
# link_case TITLE DOTFILES-OWNER END-OWNER END-MODE SCANNED-FIRST STORED-AFTER, each owner the
# user or another (see owned)
link_case() {
  local title=$1 end=$user/dotfiles/latepath value=$user/home/.config/Halvord/Dovrin/latepath
  chmod -R u+rwx "$user/home" "$user/dotfiles" 2>/dev/null
  rm -rf "$user/home" "$user/dotfiles"
  mkdir -p "${value%/*}" "$user/home/stored" "$user/home/chosen" "$user/dotfiles"
  rar >"$user/home/stored/a.txt"; rar >"$user/home/chosen/b.txt"; rar >"$user/home/h.txt"
  printf '%s' "$user/home/stored/" >"$end"
  ln -s "$link" "$value"
  to_user "$user/home"
  owned "$2" 755 "$user/dotfiles"; owned "$3" "$4" "$end"
  printf '\n' | run_as_user
  expect "$title: exit code" 0 $?
  expect "$title: the folder it leads to, or else the default, is scanned" "$5" \
    "$(names "$user/home" -name '*.rar')"
  printf '~/chosen\n' | run_as_user
  expect "$title: the chosen folder is scanned" "b.rar " "$(names "$user/home/chosen")"
  expect "$title: the link is kept" "$link" "$(readlink "$value")"
  expect "$title: its end holds" "$6" "$(cat "$end")"
  expect "$title: nothing is left beside its end" "latepath " "$(names "$user/dotfiles")"
}
link_case "a link into the user's own folder" user user 644 "stored/a.rar " "$user/home/chosen/"
link_case "a link into a folder the user may not write" other other 644 "stored/a.rar " \
  "$user/home/stored/"
link_case "a link to a file the user may not read, in the user's folder" user other 600 \
  "h.rar " "$user/home/chosen/"

# ---- The question in the user's language, in the locale's charset ----
# The title is Japanese where the messages' language is (the first in GNU's LANGUAGE list
# that has a catalogue, English among them; else LC_MESSAGES's) and the charset (LC_CTYPE)
# can spell it, and English otherwise; it is written in the locale's charset. The build tree's program finds its catalogue beside it. The paths are
# bytes of the file system, as is. Each run has no environment but what its row gives.
locales=$work/locales
mkdir -p "$locales"
for made in "ja_JP.SJIS SHIFT_JIS" "ja_JP.EUC-JP EUC-JP" "ja_JP.UTF-8 UTF-8" \
            "en_US.UTF-8 UTF-8" "en_US.ISO-8859-1 ISO-8859-1"; do
  read -r name charmap <<<"$made"
  check "the locale $name could be made" make_locale "$locales" "$name" "$charmap"
done
japanese='拡張子を修正するファイルのあるディレクトリ'
english='The folder of the files whose extensions are to be fixed'
# the locale's variables; the title's language; the charset it is written in. End of input
# cancels, and ends the prompt's line.
while IFS=';' read -r variables language charset; do
  title=${!language}
  { printf '%s' "$title" | iconv -f UTF-8 -t "$charset"; printf '\n[%s] \n' "$(stored)"; } >"$work/want"
  # shellcheck disable=SC2086 # the row's variables, one word each
  env -i PATH="$PATH" HOME="$HOME" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" LOCPATH="$locales" \
    $variables timeout 20 "$dovrin" </dev/null 2>"$work/asked"
  expect "terminal: under $variables the title is $language, in $charset" \
    "$(od -An -tx1 "$work/want")" "$(od -An -tx1 "$work/asked")"
done <<'ROWS'
LC_ALL=C;english;ASCII
LANG=C.UTF-8;english;UTF-8
LC_ALL=en_US.UTF-8;english;UTF-8
LC_ALL=en_US.ISO-8859-1;english;ISO-8859-1
LC_ALL=ja_JP.UTF-8;japanese;UTF-8
LANG=ja_JP.UTF-8;japanese;UTF-8
LC_ALL=ja_JP.SJIS;japanese;SHIFT_JIS
LC_ALL=ja_JP.EUC-JP;japanese;EUC-JP
LANG=en_US.UTF-8 LC_MESSAGES=ja_JP.UTF-8;japanese;UTF-8
LANG=ja_JP.UTF-8 LC_MESSAGES=en_US.UTF-8;english;UTF-8
LANG=ja_JP.UTF-8 LC_CTYPE=ja_JP.SJIS;japanese;SHIFT_JIS
LANG=en_US.UTF-8 LANGUAGE=ja;japanese;UTF-8
LANG=en_US.UTF-8 LANGUAGE=fr:ja;japanese;UTF-8
LANG=ja_JP.UTF-8 LANGUAGE=en:ja;english;UTF-8
LANG=ja_JP.UTF-8 LANGUAGE=en_GB:ja;english;UTF-8
LC_ALL=C LANGUAGE=ja;english;ASCII
LC_ALL=en_US.UTF-8 LANG=ja_JP.UTF-8;english;UTF-8
LC_CTYPE=en_US.ISO-8859-1 LC_MESSAGES=ja_JP.UTF-8;english;ISO-8859-1
LC_ALL=xx_XX.UTF-8;english;ASCII
ROWS

# ---- The GTK folder chooser ----
# Without a session bus GTK's settings would go to dconf, which warns on standard error and
# leaves its cache in the home folder: these runs have no bus, and must print nothing and leave
# no file but latepath.
if ! start_display; then
  failed=$((failed + 1)); echo "FAILED: no virtual display"
else
  rm -rf "$XDG_CONFIG_HOME/Halvord"
  echo 'XDG_DOWNLOAD_DIR="$HOME/Downloads"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
  zip >"$downloads/e.txt"
  touch "$work/before-gtk"

  # The dialogs run under a locale of their own: the title's language, and GTK's.
  gtk_locale=C.UTF-8
  program() { LOCPATH=$locales LC_ALL=$gtk_locale timeout 60 "$dovrin" 2>"$work/stderr"; }
  # Every dialog here shows $downloads. GTK takes the folder it is given in a callback that may
  # come after its window shows, and only then lists it: a Return before that would choose no
  # folder. So the key waits until the folder is opened to be listed.
  watcher=
  listed() { wait "$watcher"; }
  # run_dialog KEY [TITLE [SETTLE]]: starts the program, presses KEY in its dialog once the
  # dialog lists its folder (SETTLE seconds later, for a screenshot), waits for the end.
  run_dialog() {
    local fifo line code
    fifo=$(mktemp -u) && mkfifo "$fifo"
    timeout 90 "$await_open" "$downloads" >"$fifo" &
    watcher=$!
    read -r -t 20 line <"$fifo"
    rm -f "$fifo"
    expect "gtk: ${2:-$1}: the folder is watched" watching "$line"
    dialog_ready=listed
    answer_dialog "$1" "${3:-0}" program
    code=$?
    dialog_ready=
    kill "$watcher" 2>/dev/null; wait "$watcher" 2>/dev/null  # still there when no dialog showed
    expect "gtk: ${2:-$1}: nothing on standard error" "" "$(cat "$work/stderr")"
    return $code
  }

  run_dialog Return
  expect "gtk: exit code" 0 $?
  expect "gtk: Return chooses the default folder" ".hidden.txt a.rar b.zip c.zip e.zip sub sub/inner.txt " \
    "$(names "$downloads")"
  expect "gtk: the folder is stored with its slash" "$downloads/" "$(stored)"

  rm "$XDG_CONFIG_HOME/user-dirs.dirs"
  zip >"$downloads/f.txt"
  run_dialog Return
  expect "gtk: the second run opens at the stored folder" \
    ".hidden.txt a.rar b.zip c.zip e.zip f.zip sub sub/inner.txt " "$(names "$downloads")"

  zip >"$downloads/g.txt"
  run_dialog Escape
  expect "gtk: Escape: exit code" 0 $?
  expect "gtk: Escape touches nothing" \
    ".hidden.txt a.rar b.zip c.zip e.zip f.zip g.txt sub sub/inner.txt " "$(names "$downloads")"
  expect "gtk: Escape stores nothing" "$downloads/" "$(stored)"

  # A SIGTERM while the dialog shows: every thread of the process, GTK's included, holds it,
  # and it acts once the dialog has closed, before any file is touched or the folder stored.
  zip >"$downloads/t.txt"
  all_threads_hold=
  terminate_in_dialog() {
    listed || return 1
    local dovrin_pid task
    dovrin_pid=$(xdotool getwindowpid "$window") || return 1
    all_threads_hold=yes
    for task in /proc/"$dovrin_pid"/task/*; do
      (( 0x$(awk '$1 == "SigBlk:" { print $2 }' "$task/status") & 1 << (15 - 1) )) ||
        all_threads_hold="no: thread $(cat "$task/comm")"
    done
    [ "$(ls /proc/"$dovrin_pid"/task | wc -l)" -gt 1 ] || all_threads_hold="no: one thread only"
    kill -TERM "$dovrin_pid"
  }
  fifo=$(mktemp -u) && mkfifo "$fifo"
  timeout 90 "$await_open" "$downloads" >"$fifo" &
  watcher=$!
  read -r -t 20 line <"$fifo"
  rm -f "$fifo"
  dialog_ready=terminate_in_dialog
  answer_dialog Return 0 program
  code=$?
  dialog_ready=
  kill "$watcher" 2>/dev/null; wait "$watcher" 2>/dev/null
  expect "gtk: SIGTERM in the dialog: every thread holds it" yes "$all_threads_hold"
  expect "gtk: SIGTERM in the dialog: it ends the program after the dialog" 143 "$code"
  expect "gtk: SIGTERM in the dialog: no file touched" \
    ".hidden.txt a.rar b.zip c.zip e.zip f.zip g.txt sub sub/inner.txt t.txt " "$(names "$downloads")"
  expect "gtk: SIGTERM in the dialog: nothing stored" "$downloads/" "$(stored)"
  rm "$downloads/t.txt"

  # Under the C locale, whose charset spells no Japanese: the dialog is found all the same (by
  # its process, whatever its name), and its title is English.
  zip >"$downloads/h.txt"
  gtk_locale=C
  run_dialog Return "the C locale"
  expect "gtk: the C locale: exit code" 0 $?
  gtk_locale=C.UTF-8
  expect "gtk: the C locale: the title is english" "$english" "$dialog_title"
  expect "gtk: the C locale: Return chooses the stored folder" \
    ".hidden.txt a.rar b.zip c.zip e.zip f.zip g.zip h.zip sub sub/inner.txt " "$(names "$downloads")"

  expect "gtk: no dconf cache in the home folder" "" "$(ls -d "$HOME/.cache/dconf" 2>/dev/null)"
  expect "gtk: no file left in the home folder" "" \
    "$(names "$HOME" -type f -newer "$work/before-gtk" -not -path './Downloads/*')"
  expect "gtk: no file left but latepath" "Halvord/Dovrin/latepath " \
    "$(names "$XDG_CONFIG_HOME" -type f -newer "$work/before-gtk")"

  # ---- Which settings GTK is given ----
  # The in-memory ones only where no session bus is reachable and the user chose none: with a
  # bus, GTK keeps dconf (whose client leaves its mark in the runtime folder at once), and a
  # user's own choice (here keyfile, which writes its file) stands.
  runtime=$work/runtime bus_pid=
  # start_bus ADDRESS: a session bus of the test's own, listening at ADDRESS.
  start_bus() {
    local fifo address
    fifo=$(mktemp -u) && mkfifo "$fifo"
    dbus-daemon --session --nofork --address="$1" --print-address=3 3>"$fifo" \
      >/dev/null 2>&1 &
    bus_pid=$!
    read -r -t 20 address <"$fifo"
    rm -f "$fifo"
    [ -n "$address" ]
  }
  stop_bus() { [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null; wait "$bus_pid" 2>/dev/null; bus_pid=; }
  no_address() { :; }
  gone_socket() { export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/gone"; }
  dead_bus() {  # its socket is left behind, but nobody listens at it
    start_bus "unix:path=$work/dead" && kill -KILL "$bus_pid"
    stop_bus
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/dead"
    [ -S "$work/dead" ]
  }
  bus_at_address() {
    start_bus "unix:path=$work/bus" && export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
  }
  bus_in_runtime() { start_bus "unix:path=$runtime/bus"; }
  bus_escaped() {  # the address spells the socket's blank and colon as %20 and %3a
    start_bus "unix:path=$work/a%20bus%3a" && [ -S "$work/a bus:" ] &&
      export DBUS_SESSION_BUS_ADDRESS="unix:guid=0123456789abcdef0123456789abcdef,path=$work/a%20bus%3a"
  }
  bus_second() {
    start_bus "unix:path=$work/second" &&
      export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/gone;unix:path=$work/second"
  }
  bus_abstract() {
    start_bus "unix:abstract=$work/abstract" &&
      export DBUS_SESSION_BUS_ADDRESS="unix:abstract=$work/abstract"
  }
  users_keyfile() { export GSETTINGS_BACKEND=keyfile; }
  backend_used() {
    [ -e "$runtime/dconf" ] && printf 'dconf '
    [ -e "$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" ] && printf 'keyfile '
  }
  for row in "no_address:memory:no bus address, none in the runtime folder" \
             "gone_socket:memory:a bus address whose socket is gone" \
             "dead_bus:memory:a bus address nobody listens at" \
             "bus_at_address:dconf :a session bus at its address" \
             "bus_in_runtime:dconf :a session bus in the runtime folder" \
             "bus_escaped:dconf :a session bus at an address with escapes" \
             "bus_second:dconf :a session bus at the second address" \
             "bus_abstract:dconf :a session bus under an abstract name" \
             "users_keyfile:keyfile :no bus, and the user's own choice"; do
    IFS=: read -r setup want title <<<"$row"
    [ "$want" == memory ] && want=
    rm -rf "$runtime" "$XDG_CONFIG_HOME/glib-2.0" "$XDG_CONFIG_HOME/dconf" && mkdir -m 700 "$runtime"
    export XDG_RUNTIME_DIR=$runtime
    $setup
    expect "gtk: $title: made" 0 $?
    run_dialog Escape "$title"
    expect "gtk: $title: settings" "$want" "$(backend_used)"
    stop_bus
    unset DBUS_SESSION_BUS_ADDRESS GSETTINGS_BACKEND XDG_RUNTIME_DIR
  done

  # ---- The title in the user's language ----
  # Read from the window's own title; and a picture of each dialog, a second after it lists its
  # folder (the second decides nothing). With no window manager to draw a title bar, GTK draws
  # the title in the dialog's header bar, as GNOME has its dialogs.
  mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
  printf '[Settings]\ngtk-dialogs-use-header=true\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
  for row in "ja_JP.UTF-8 japanese ja" "en_US.UTF-8 english en"; do
    read -r gtk_locale language suffix <<<"$row"
    shot=$shots/chooser-gtk-$suffix.png
    rm -f "$shot"
    run_dialog Escape "under $gtk_locale" 1
    expect "gtk: under $gtk_locale: exit code" 0 $?
    expect "gtk: under $gtk_locale the title is $language" "${!language}" "$dialog_title"
    check "gtk: under $gtk_locale: a screenshot" test -s "$shots/chooser-gtk-$suffix.png"
  done
  rm -r "$XDG_CONFIG_HOME/gtk-3.0"
fi

summary "interactive, native"
