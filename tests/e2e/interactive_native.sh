#!/usr/bin/env bash
# The interactive run of the native program, started without arguments: first through the
# terminal question, then through the GTK folder chooser on a virtual display, driven by keys.
# Usage: interactive_native.sh path/to/dovrin [screenshot-folder]
set -u
dovrin=$(realpath "$1")
shots=${2:-$(pwd)}
here=$(dirname "$(realpath "$0")")
mkdir -p "$shots"
source "$here/display.sh"
source "$here/files.sh"
work=$(mktemp -d)
trap 'stop_display; rm -rf "$work"' EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/config GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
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

# ---- The question in the locale's charset ----
# Under a locale whose charset spells the title, the title is written in it; where it cannot
# be spelled (Latin-1, ASCII) it stays UTF-8. The paths are bytes of the file system, as is.
locales=$work/locales
mkdir -p "$locales"
for made in "SHIFT_JIS ja_JP ja_JP.SJIS" "EUC-JP ja_JP ja_JP.EUC-JP" \
            "ISO-8859-1 en_US en_US.ISO-8859-1" "UTF-8 ja_JP ja_JP.UTF-8"; do
  read -r charmap source name <<<"$made"
  localedef --no-warnings=ascii -f "$charmap" -i "$source" "$locales/$name" 2>/dev/null
done
title='拡張子を修正するファイルのあるディレクトリ'
# locale, its charmap, the charset the title is written in
for row in "ja_JP.SJIS SHIFT_JIS SHIFT_JIS" "ja_JP.EUC-JP EUC-JP EUC-JP" \
           "en_US.ISO-8859-1 ISO-8859-1 UTF-8" "ja_JP.UTF-8 UTF-8 UTF-8" "C ANSI_X3.4-1968 UTF-8"; do
  read -r name charmap charset <<<"$row"
  expect "terminal: the locale $name is there" "$charmap" \
    "$(LOCPATH=$locales LC_ALL=$name locale charmap 2>/dev/null)"
  { printf '%s' "$title" | iconv -f UTF-8 -t "$charset"; printf '\n[%s] ' "$(stored)"; } >"$work/want"
  LOCPATH=$locales LC_ALL=$name timeout 20 "$dovrin" </dev/null 2>"$work/asked"
  expect "terminal: under $name the question is in $charset" "$(od -An -tx1 "$work/want")" \
    "$(od -An -tx1 "$work/asked")"
done

# ---- The GTK folder chooser ----
if ! start_display; then
  failed=$((failed + 1)); echo "FAILED: no virtual display"
else
  rm -rf "$XDG_CONFIG_HOME/Halvord"
  echo 'XDG_DOWNLOAD_DIR="$HOME/Downloads"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
  zip >"$downloads/e.txt"

  program() { timeout 60 "$dovrin" 2>"$work/stderr"; }
  # run_dialog KEY: starts the program, presses KEY in its dialog, waits for the end.
  run_dialog() {
    answer_dialog "$1" 1 program
    local code=$?
    grep -E '^(SUMMARY|ERROR): ' "$work/stderr"
    return $code
  }

  shot=$shots/chooser-gtk.png
  run_dialog Return
  expect "gtk: exit code" 0 $?
  expect "gtk: the dialog carries the title" "拡張子を修正するファイルのあるディレクトリ" "$dialog_title"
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
fi

summary "interactive, native"
