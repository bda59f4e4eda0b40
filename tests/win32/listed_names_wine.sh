#!/usr/bin/env bash
# Names that the 8-bit listing delivers but that read as paths to other entries: what best fit
# makes of legal names (U+00A5 under code page 932; U+FF3C, U+2215, U+FF1A under 1252), Linux
# names holding '\' or ':', and twins that differ by a trailing dot or space. dovrin.exe, on
# the command line and through its folder dialog, under both code pages, must leave every file
# outside the folder (and in its subfolder) byte for byte as it was and the crafted entries
# under their names, and still repair the folder's ordinary files.
# Usage: listed_names_wine.sh wine-run wine-prefix dovrin.exe
set -u
wine_run=$(realpath "$1") prefix=$(realpath -m "$2") exe=$(realpath "$3")
here=$(dirname "$(realpath "$0")")
source "$here/../e2e/display.sh"
source "$here/../e2e/files.sh"
export WINEPREFIX=$prefix WINEDEBUG=-all
"$wine_run" "$prefix" reg delete 'HKCU\Software\Halvord' /f >/dev/null 2>&1  # makes the prefix
drive_c=$prefix/drive_c
# The work folder is a drive of its own while the script runs: Wine's dialog selects a stored
# folder there at once (on Z: it does not), and "c:name" leads from it to another drive.
work=$(mktemp -d /tmp/dovrin-listed-XXXXXX)
base=$(basename "$work")
for letter in y x w v u t; do [ -e "$prefix/dosdevices/$letter:" ] || break; done
wineserver -w  # a drive made while the prefix's server runs stays unknown to it
ln -s "$work" "$prefix/dosdevices/$letter:" || exit 1
trap 'rm -f "$prefix/dosdevices/$letter:"; rm -rf "$work" "$drive_c/$base"-*' EXIT

text() { printf '%s, of no known type, long enough to be judged\n' "$1"; }

# The Windows path of a Linux path, through drive Z:.
win() { printf 'Z:%s' "${1//\//\\}"; }
dl=$work/dl dl_win="${letter^}:\\dl"

# The layout of each run, made afresh: the targets of the crafted names outside dl and in
# its subfolder (each misnamed, so a check that reached it would rename it), the crafted
# names, the twins, and ordinary files with right and wrong names.
layout() {
  rm -rf "${work:?}"/* "$drive_c/$base"-*
  mkdir -p "$dl/sub" "$work/outside"
  rar >"$work/victim.jar"
  rar >"$work/outside/app.jar"
  rar >"$dl/sub/b.txt"
  zip >"$drive_c/$base-1.dat"
  zip >"$drive_c/$base-2.dat"

  text crafted >"$dl/x¥..¥..¥victim.jar"
  text crafted >"$dl/y＼..＼..＼victim.jar"
  text crafted >"$dl/z∕..∕..∕victim.jar"
  text crafted >"$dl/c:$base-1.dat"
  text crafted >"$dl/c：$base-2.dat"
  text crafted >"$dl/$(win "$work/outside/app.jar")"
  text crafted >"$dl/sub\\b.txt"
  zip >"$dl/価格¥980.txt"

  zip >"$dl/good.zip"; text twin >"$dl/good.zip."
  mp3 >"$dl/song.mp3"; text twin >"$dl/song.mp3."
  rar >"$dl/keep.rar"; text twin >"$dl/keep.rar "

  zip >"$dl/ok.txt"; rar >"$dl/right.rar"; mp3 >"$dl/tune.dat"
  rar >"$dl/表.txt"; rar >"$dl/ソ.txt"; zip >"$dl/能.dat"; zip >"$dl/café.txt"
}

# Every entry of the work folder and the two files on drive C:, each with a digest of its bytes.
state() {
  (cd "$work" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | while IFS= read -r f; do
    if [ -f "$f" ]; then echo "$f $(md5sum <"$f" | cut -c1-8)"; else echo "$f"; fi
  done)
  for f in "$drive_c/$base"-*; do echo "C:$(basename "$f") $(md5sum <"$f" | cut -c1-8)"; done
}

# The state after `layout` with each "OLD NEW" pair of dl renamed.
expected() {
  state | awk -v pairs="$(printf '%s\n' "$@")" '
    BEGIN { n = split(pairs, list, "\n"); for (i = 1; i <= n; i++) if (list[i] != "") {
      split(list[i], both, " "); from["dl/" both[1] " "] = "dl/" both[2] " " } }
    { for (f in from) if (index($0, f) == 1) { $0 = from[f] substr($0, length(f) + 1); break }
      print }' | LC_ALL=C sort
}

# expect_state TITLE WANTED EXIT-CODE: the state after a run, and exit code 0.
expect_state() {
  expect "$1" "$2" "$(state | LC_ALL=C sort)"
  expect "$1: exit code" 0 "$3"
}

# The 8.3 alias of the crafted entry that the listing gives as x\..\..\victim.jar (under
# code page 932) or y\..\..\victim.jar (under 1252).
alias_of_crafted() {
  "$wine_run" "$prefix" cmd /c dir /x "$dl_win" 2>/dev/null | tr -d '\r' |
    grep -E ' [xy]\\\.\.\\\.\.\\victim\.jar$' | awk '{ print $(NF - 1) }'
}

key='HKCU\Software\Halvord\Dovrin'
program() { timeout 90 "$wine_run" "$prefix" "$exe"; }
# The dialog opens at dl, stored as the last folder; Wine applies the initial selection a
# moment after the dialog shows.
run_dialog() {
  "$wine_run" "$prefix" reg add "$key" /v latepath /t REG_SZ /d "$dl_win\\" /f >/dev/null 2>&1
  answer_dialog Return 5 program
}

export DISPLAY=$(cat "$prefix.display" 2>/dev/null)
[ -n "$DISPLAY" ] || { echo "FAILED: no display for $prefix"; exit 1; }
cd /tmp || exit 1  # the program starts on drive Z:, and drive C: has its root as current

for locale in ja_JP.UTF-8 C.UTF-8; do
  export LC_ALL=$locale
  if [ "$locale" == ja_JP.UTF-8 ]; then
    page=932 repaired=("表.txt 表.rar" "ソ.txt ソ.rar" "能.dat 能.zip")
  else
    page=1252 repaired=("café.txt café.zip")
  fi

  # Command line, one run each on a fresh layout: a wildcard for each crafted name, the
  # wildcard of the report, the alias of a crafted entry, the twins, and an ordinary file.
  layout
  alias=$(alias_of_crafted)
  if [ -z "$alias" ]; then
    failed=$((failed + 1))
    echo "FAILED: cp$page: no alias found for the crafted entry"
  fi
  for token in 'x?..?..?victim.jar' 'y?..?..?victim.jar' 'z?..?..?victim.jar' \
               "c?$base-1.dat" "c?$base-2.dat" 'Z?*app.jar' 'sub?b.txt' '*.jar' "$alias" \
               'good.zip?' 'song.mp3?' 'keep.rar?' 'ok.t?t'; do
    layout
    if [ "$token" == 'ok.t?t' ]; then want=$(expected "ok.txt ok.zip"); else want=$(expected); fi
    timeout 60 "$wine_run" "$prefix" "$exe" "$dl_win\\$token" 2>/dev/null
    expect_state "cp$page, command line $dl_win\\$token" "$want" $?
  done

  # Folder scan through the dialog.
  layout
  want=$(expected "ok.txt ok.zip" "tune.dat tune.mp3" "${repaired[@]}")
  run_dialog 2>/dev/null
  expect_state "cp$page, folder scan: nothing outside dl changes, its ordinary files are repaired" \
    "$want" $?
done

"$wine_run" "$prefix" reg delete 'HKCU\Software\Halvord' /f >/dev/null 2>&1
summary "listed names, windows"
