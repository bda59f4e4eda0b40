#!/usr/bin/env bash
# The interactive run of dovrin.exe under Wine: the shell's folder dialog on a virtual display,
# driven by keys, and the setting it leaves in Wine's registry; the same for the program
# without its manifest. Then a screenshot of each one's dialog under a Japanese UI and an
# English one: its title in the UI language where the program's code page spells it (932, or
# the manifest's UTF-8), in English otherwise.
# Usage: interactive_wine.sh wine-run wine-prefix dovrin.exe dovrin-nomanifest.exe
#        [screenshot-folder]
set -u
wine_run=$(realpath "$1") prefix=$(realpath -m "$2") shipped=$(realpath "$3")
nomanifest=$(realpath "$4") shots=${5:-$(pwd)}
here=$(dirname "$(realpath "$0")")
mkdir -p "$shots"
source "$here/../e2e/display.sh"
source "$here/../e2e/files.sh"
work=$(mktemp -d /tmp/dovrin-wine-XXXXXX)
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

export LC_ALL=ja_JP.UTF-8  # code page 932, in which the title was written first
for exe in "$shipped" "$nomanifest"; do
  name=$(basename "$exe")
  "$wine_run" "$prefix" reg delete 'HKCU\Software\Halvord' /f >/dev/null 2>&1
  rm -rf "$drive_c"/dovrin-e2e-*

  # First run: no setting, so the dialog opens at c:\, the prefix's drive C.
  rar >"$drive_c/dovrin-e2e-a.txt"; zip >"$drive_c/dovrin-e2e-b.dat"
  if [ "$exe" == "$nomanifest" ]; then shot=$shots/chooser-windows.png; fi
  run_dialog Return
  expect "$name, first run: exit code" 0 $?
  expect "$name, first run: Return chooses c:\\ and its files are repaired" \
    "dovrin-e2e-a.rar dovrin-e2e-b.zip " "$(names "$drive_c" -maxdepth 1 -name 'dovrin-e2e-*')"
  expect "$name, first run: the folder is stored with its backslash" 'C:\' "$(stored)"

  # Second run: it opens at the stored folder (one on drive C:, whose tree Wine fills at once).
  second=$drive_c/dovrin-e2e-second
  mkdir -p "$second/sub"
  rar >"$second/c.txt"; rar >"$second/sub/d.txt"; rar >"$second/.hidden.txt"
  second_windows='C:\dovrin-e2e-second\'
  store "$second_windows"
  run_dialog Return
  expect "$name, second run: exit code" 0 $?
  expect "$name, second run: the stored folder's plain files are repaired" \
    ".hidden.txt c.rar sub " "$(names "$second" -maxdepth 1)"
  expect "$name, second run: files in its subfolder are not" "d.txt " \
    "$(names "$second/sub" -maxdepth 1)"
  expect "$name, second run: the setting holds the folder" "$second_windows" "$(stored)"

  # Escape: nothing stored, nothing touched.
  zip >"$second/e.txt"
  store 'C:\'
  run_dialog Escape
  expect "$name, escape: exit code" 0 $?
  expect "$name, escape touches nothing" ".hidden.txt c.rar e.txt sub " \
    "$(names "$second" -maxdepth 1)"
  expect "$name, escape stores nothing" 'C:\' "$(stored)"

  # A stored folder too long to read back (the chooser refuses 260 characters anyway): the
  # dialog opens at the default instead, and the new choice replaces the value.
  store "C:\\$(printf 'x%.0s' $(seq 257))"
  run_dialog Return
  expect "$name, too long: exit code" 0 $?
  expect "$name, too long: the default is chosen and stored" 'C:\' "$(stored)"
done

# Each program's dialog in each run, for its title (the Win32 interactive test reads it).
# Windows links its dialog font to East Asian fonts it has in every locale (Yu Gothic UI, MS UI
# Gothic); Wine links it to the same names, which only its Japanese locale maps to a font it
# has. For the screenshots the prefix maps the first of them to Noto Sans CJK, as Windows 10
# shows the UTF-8 title in a Western locale too.
fonts='HKCU\Software\Wine\Fonts\Replacements'
"$wine_run" "$prefix" reg add "$fonts" /v 'MS UI Gothic' /t REG_SZ /d 'Noto Sans CJK JP' /f \
  >/dev/null 2>&1
# The locale (LANG, LC_MESSAGES) gives Wine's UI language and code page: a Japanese UI over
# 932, an English one over 1252, and a Japanese one over 1252, where only the program that
# runs under UTF-8 can spell the Japanese title.
unset LC_ALL
for row in "ja_JP.UTF-8 ja_JP.UTF-8 ja 932" "C.UTF-8 C.UTF-8 en 1252" "C.UTF-8 ja_JP.UTF-8 ja 1252"; do
  read -r LANG LC_MESSAGES ui page <<<"$row"
  export LANG LC_MESSAGES
  for exe in "$shipped" "$nomanifest"; do
    run="$ui UI, cp$page, $(basename "$exe")"
    file=$shots/chooser-$ui-cp$page-$(basename "$exe" .exe).png
    rm -f "$file"
    store 'C:\'
    shot=$file
    run_dialog Escape
    expect "$run: exit code" 0 $?
    check "$run: a screenshot of its dialog" test -s "$file"
  done
done
"$wine_run" "$prefix" reg delete "$fonts" /v 'MS UI Gothic' /f >/dev/null 2>&1

"$wine_run" "$prefix" reg delete 'HKCU\Software\Halvord' /f >/dev/null 2>&1
summary "interactive, windows"
