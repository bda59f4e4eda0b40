#!/usr/bin/env bash
# The interactive run of dovrin.exe under Wine: the shell's folder dialog on a virtual display,
# driven by keys, and the setting it leaves in Wine's registry.
# Usage: interactive_wine.sh wine-run wine-prefix dovrin.exe [screenshot-folder]
set -u
wine_run=$(realpath "$1") prefix=$(realpath -m "$2") exe=$(realpath "$3") shots=${4:-$(pwd)}
here=$(dirname "$(realpath "$0")")
mkdir -p "$shots"
source "$here/../e2e/display.sh"
work=$(mktemp -d /tmp/dovrin-wine-XXXXXX)
export LC_ALL=ja_JP.UTF-8  # code page 932, in which the title is written
export WINEPREFIX=$prefix WINEDEBUG=-all
drive_c=$prefix/drive_c
trap 'rm -rf "$work" "$drive_c"/dovrin-e2e-*' EXIT
passed=0 failed=0

rar() { printf 'Rar!'; head -c 60 /dev/zero; }
zip() { printf 'PK\x03\x04'; head -c 60 /dev/zero; }
names() { (cd "$1" && find . -mindepth 1 -maxdepth 1 -name "$2" -printf '%P\n' | LC_ALL=C sort | tr '\n' ' '); }
expect() {
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED: %s\n  expected: %s\n  found:    %s\n' "$1" "$2" "$3"
  fi
}
key='HKCU\Software\Halvord\Dovrin'
stored() {
  "$wine_run" "$prefix" reg query "$key" /v latepath 2>/dev/null | tr -d '\r' |
    awk '$1 == "latepath" { sub(/^[^R]*REG_SZ[ \t]+/, ""); print; found=1 } END { if (!found) print "<nothing>" }'
}
store() { "$wine_run" "$prefix" reg add "$key" /v latepath /t REG_SZ /d "$1" /f >/dev/null 2>&1; }

# run_dialog KEY: starts the program, waits for its dialog, presses KEY, waits for the end.
run_dialog() {
  timeout 90 "$wine_run" "$prefix" "$exe" &
  local pid=$! window
  if ! window=$(wait_window 60); then
    echo "no dialog appeared"; kill "$pid" 2>/dev/null; wait "$pid"; return 1
  fi
  sleep 5  # Wine applies the initial selection a moment after the dialog shows
  [ -n "${shot:-}" ] && screenshot "$shot" && shot=
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key "$1"
  wait "$pid"
}

# The display all Wine processes of this prefix use (see wine_display.sh).
export DISPLAY=$(cat "$prefix.display" 2>/dev/null)
[ -n "$DISPLAY" ] || { echo "FAILED: no display for $prefix"; exit 1; }
"$wine_run" "$prefix" reg delete 'HKCU\Software\Halvord' /f >/dev/null 2>&1

# First run: no setting, so the dialog opens at c:\, the prefix's drive C.
rar >"$drive_c/dovrin-e2e-a.txt"; zip >"$drive_c/dovrin-e2e-b.dat"
shot=$shots/chooser-windows.png
run_dialog Return
expect "first run: exit code" 0 $?
expect "first run: Return chooses c:\\ and its files are repaired" \
  "dovrin-e2e-a.rar dovrin-e2e-b.zip " "$(names "$drive_c" 'dovrin-e2e-*')"
expect "first run: the folder is stored with its backslash" 'C:\' "$(stored)"

# Second run: it opens at the stored folder (one on drive C:, whose tree Wine fills at once).
second=$drive_c/dovrin-e2e-second
mkdir -p "$second/sub"
rar >"$second/c.txt"; rar >"$second/sub/d.txt"; rar >"$second/.hidden.txt"
second_windows='C:\dovrin-e2e-second\'
store "$second_windows"
run_dialog Return
expect "second run: exit code" 0 $?
expect "second run: the stored folder's plain files are repaired" ".hidden.txt c.rar sub " \
  "$(names "$second" '*')"
expect "second run: files in its subfolder are not" "d.txt " "$(names "$second/sub" '*')"
expect "second run: the setting holds the folder" "$second_windows" "$(stored)"

# Escape: nothing stored, nothing touched.
zip >"$second/e.txt"
store 'C:\'
run_dialog Escape
expect "escape: exit code" 0 $?
expect "escape touches nothing" ".hidden.txt c.rar e.txt sub " "$(names "$second" '*')"
expect "escape stores nothing" 'C:\' "$(stored)"

# A stored folder too long to read back (the chooser refuses 260 characters anyway): the
# dialog opens at the default instead, and the new choice replaces the value.
store "C:\\$(printf 'x%.0s' $(seq 257))"
run_dialog Return
expect "too long: exit code" 0 $?
expect "too long: the default is chosen and stored" 'C:\' "$(stored)"

"$wine_run" "$prefix" reg delete 'HKCU\Software\Halvord' /f >/dev/null 2>&1
echo "interactive, windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
