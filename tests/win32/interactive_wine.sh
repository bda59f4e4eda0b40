#!/usr/bin/env bash
# The interactive run of dovrin.exe under Wine: the shell's folder dialog on a virtual display,
# driven by keys, and the setting it leaves in Wine's registry.
# Usage: interactive_wine.sh wine-run wine-prefix dovrin.exe [screenshot-folder]
set -u
wine_run=$(realpath "$1") prefix=$(realpath -m "$2") exe=$(realpath "$3") shots=${4:-$(pwd)}
here=$(dirname "$(realpath "$0")")
mkdir -p "$shots"
source "$here/../e2e/display.sh"
source "$here/../e2e/files.sh"
work=$(mktemp -d /tmp/dovrin-wine-XXXXXX)
export LC_ALL=ja_JP.UTF-8  # code page 932, in which the title is written
export WINEPREFIX=$prefix WINEDEBUG=-all
drive_c=$prefix/drive_c
trap 'rm -rf "$work" "$drive_c"/dovrin-e2e-*' EXIT

key='HKCU\Software\Halvord\Dovrin'
stored() {
  "$wine_run" "$prefix" reg query "$key" /v latepath 2>/dev/null | tr -d '\r' |
    awk '$1 == "latepath" { sub(/^[^R]*REG_SZ[ \t]+/, ""); print; found=1 } END { if (!found) print "<nothing>" }'
}
store() { "$wine_run" "$prefix" reg add "$key" /v latepath /t REG_SZ /d "$1" /f >/dev/null 2>&1; }

program() { timeout 90 "$wine_run" "$prefix" "$exe"; }
# run_dialog KEY: starts the program, presses KEY in its dialog, waits for the end. Wine applies
# the initial selection a moment after the dialog shows.
run_dialog() { answer_dialog "$1" 5 program; }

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
  "dovrin-e2e-a.rar dovrin-e2e-b.zip " "$(names "$drive_c" -maxdepth 1 -name 'dovrin-e2e-*')"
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
  "$(names "$second" -maxdepth 1)"
expect "second run: files in its subfolder are not" "d.txt " "$(names "$second/sub" -maxdepth 1)"
expect "second run: the setting holds the folder" "$second_windows" "$(stored)"

# Escape: nothing stored, nothing touched.
zip >"$second/e.txt"
store 'C:\'
run_dialog Escape
expect "escape: exit code" 0 $?
expect "escape touches nothing" ".hidden.txt c.rar e.txt sub " "$(names "$second" -maxdepth 1)"
expect "escape stores nothing" 'C:\' "$(stored)"

# A stored folder too long to read back (the chooser refuses 260 characters anyway): the
# dialog opens at the default instead, and the new choice replaces the value.
store "C:\\$(printf 'x%.0s' $(seq 257))"
run_dialog Return
expect "too long: exit code" 0 $?
expect "too long: the default is chosen and stored" 'C:\' "$(stored)"

"$wine_run" "$prefix" reg delete 'HKCU\Software\Halvord' /f >/dev/null 2>&1
summary "interactive, windows"
