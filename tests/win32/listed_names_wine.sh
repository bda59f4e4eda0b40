#!/usr/bin/env bash
# Names that reach dovrin.exe spelled otherwise than they are stored. The 8-bit listing
# delivers names that read as paths to other entries: what best fit makes of legal names
# (U+00A5 under code page 932; U+FF3C, U+2215, U+FF1A under 1252), Linux names holding '\' or
# ':', and twins that differ by a trailing dot or space. And a name that the code page spells
# only by best fit or not at all arrives by every other way too: dropped (a traversal,
# full-width quotes that split one name into several, question marks that became wildcards),
# as the current folder of a relative name, as the dialog's choice, and listed as the 8.3
# alias of another file or as the twin of a hidden one. Under both code pages every file
# outside the folder (and in its subfolders) must stay byte for byte as it was and every
# crafted entry under its name, while the folder's ordinary files, Japanese ones included
# where the code page spells them, are still repaired on the command line, in the dialog's
# scan, and in a chosen folder of 256 to 259 characters, which Wine, limiting no path, lists.
# Linux names that are not UTF-8, which Wine gives as U+FFFD, stay byte for byte, listed and
# dropped: that spelling names none of them.
# Names in other scripts (Greek, Chinese, Korean, Japanese, emoji, accented Latin) are repaired
# where the program's code page spells them, dropped together and in the scan.
# With "utf-8" the program is taken to declare UTF-8 its code page, which spells every name:
# the same cases then hold, but every ordinary file is repaired.
# Usage: listed_names_wine.sh wine-run wine-prefix dovrin.exe [utf-8]
set -u
wine_run=$(realpath "$1") prefix=$(realpath -m "$2") exe=$(realpath "$3") program_page=${4:-}
case $program_page in '' | utf-8) ;; *) echo "FAILED: no such code page: $program_page"; exit 1 ;; esac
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
dl=$work/dl drive="${letter^}:" dl_win="${letter^}:\\dl"

# The text in full-width forms, which code page 1252 spells only by best fit and 932 exactly.
fullwidth() {
  perl -CSA -e 'print join "", map { /[!-~]/ ? chr(ord($_) + 0xFEE0) : $_ } split //, $ARGV[0]' \
    -- "$1"
}
# The text with its vowels under diaereses, which 932 spells only by best fit and 1252 exactly.
diaereses() { perl -CSA -Mutf8 -e '($_ = $ARGV[0]) =~ tr/AEIOUaeiou/ÄËÏÖÜäëïöü/; print' -- "$1"; }

# The 8.3 alias that Wine gives the name, read from a folder that holds nothing else.
alias_of() {
  rm -rf "$work/probe" && mkdir "$work/probe" && text probe >"$work/probe/$1"
  LC_ALL=C.UTF-8 "$wine_run" "$prefix" cmd /c dir /x /a-d "$drive\\probe" 2>/dev/null |
    tr -d '\r' | awk '$4 ~ /^[0-9,]+$/ && NF >= 6 { print $5; exit }'
  rm -rf "$work/probe"
}
# Listed under their code page's best fit as the alias of файл.txt (which 1252 cannot spell)
# or of Ōaaaa.txt (which 932 cannot spell).
decoy_1252=$(fullwidth "$(alias_of файл.txt)")
decoy_932=$(diaereses "$(alias_of Ōaaaa.txt)")
# One dropped name that, where full-width quotes become quotes, is three: "Y:\dl\q", the
# absolute path of outside/app.jar, and ".txt".
injection="q＂ $(fullwidth "$(win "$work/outside/app.jar")") ＂.txt"
# Folders of 256 and 259 characters, the longest the dialog gives, each the only subfolder
# of its parent: with "\*.*" behind them they are longer than a search pattern may be. (The
# setting reads back no value that long, so the dialog opens at the parent.)
long_256=long256/$(printf 'd%.0s' $(seq 245)) long_259=long259/$(printf 'e%.0s' $(seq 248))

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
  # Linux names that are not UTF-8: Wine gives each as U+FFFD, which names no one of them.
  rar >"$dl/"$'\xff'.txt; zip >"$dl/"$'\xfe\xff'.dat
  mp3 >"$dl/song.mp3"; text twin >"$dl/song.mp3."
  rar >"$dl/keep.rar"; text twin >"$dl/keep.rar "

  zip >"$dl/ok.txt"; rar >"$dl/right.rar"; mp3 >"$dl/tune.dat"
  rar >"$dl/表.txt"; rar >"$dl/ソ.txt"; zip >"$dl/能.dat"; zip >"$dl/café.txt"
  for pair in "${other_scripts[@]}"; do
    case ${pair##*.} in rar) rar ;; zip) zip ;; esac >"$work/${pair%% *}"
  done

  # What a code page spells only by best fit or not at all. The name full-width quotes split:
  text crafted >"$dl/$injection"
  # Names beside a misnamed file that the question marks of their spelling match, or that is
  # their best fit:
  rar >"$dl/файл.txt"; rar >"$dl/abcd.txt"
  text unspelled >"$dl/Ōsaka.txt"; rar >"$dl/Osaka.txt"
  text unspelled >"$dl/😀.txt"; rar >"$dl/ab.txt"
  # Listed as the alias of файл.txt or of Ōaaaa.txt:
  rar >"$dl/Ōaaaa.txt"; text decoy >"$dl/$decoy_1252"; text decoy >"$dl/$decoy_932"
  # Listed as secret.txt, which is hidden:
  zip >"$dl/secret.txt"; text twin >"$dl/ｓｅｃｒｅｔ.txt"; text twin >"$dl/sëcret.txt"
  "$wine_run" "$prefix" attrib +h "$dl_win\\secret.txt" >/dev/null 2>&1
  # Current folders that lead two levels up, to outside/app.jar beside dl:
  mkdir "$dl/d＼..＼..＼outside" "$dl/e¥..¥..¥outside"
  # In the dialog: a folder whose only subfolder leads two levels up, to victim.jar, and one
  # whose only subfolder is plain.
  mkdir -p "$work/top1252/x＼..＼.." "$work/top932/x¥..¥.." "$work/topplain/sub"
  rar >"$work/topplain/sub/a.txt"
  mkdir -p "$work/$long_256" "$work/$long_259"
  rar >"$work/$long_256/l.txt"; rar >"$work/$long_259/l.txt"; zip >"$work/$long_259/r.zip"
}

# Misnamed files in other scripts, each with its repair: Greek, Chinese and Japanese ones that
# 932 spells, ones that neither 932 nor 1252 spells, and accented Latin that 1252 spells.
other_scripts_932=("dl/ΑΒΓ.dat dl/ΑΒΓ.zip" "dl/中文.dat dl/中文.rar" "dl/ポスター.txt dl/ポスター.rar")
other_scripts_1252=("dl/Zürich.dat dl/Zürich.rar")
other_scripts=("${other_scripts_932[@]}" "${other_scripts_1252[@]}" "dl/Ωμέγα.txt dl/Ωμέγα.rar"
               "dl/简体中文.txt dl/简体中文.zip" "dl/한국어.txt dl/한국어.zip" "dl/📦.txt dl/📦.rar")

# Every entry of the work folder and the two files on drive C:, each with a digest of its bytes.
state() {
  (cd "$work" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | while IFS= read -r f; do
    if [ -f "$f" ]; then echo "$f $(md5sum <"$f" | cut -c1-8)"; else echo "$f"; fi
  done)
  for f in "$drive_c/$base"-*; do echo "C:$(basename "$f") $(md5sum <"$f" | cut -c1-8)"; done
}

# The state after `layout` with each "OLD NEW" pair renamed, both paths below the work folder.
expected() {
  state | awk -v pairs="$(printf '%s\n' "$@")" '
    BEGIN { n = split(pairs, list, "\n"); for (i = 1; i <= n; i++) if (list[i] != "") {
      split(list[i], both, " "); from[both[1] " "] = both[2] " " } }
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

# drop TOKEN... [-- PAIR...]: on a fresh layout, the program started in $from (or /tmp) with
# the tokens as its arguments, which Wine quotes where they hold blanks, as the shell does
# with dropped names; then the state is the layout's with each pair renamed.
drop() {
  local tokens=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do tokens+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  layout
  local want
  want=$(expected "$@")
  (cd "${from:-/tmp}" && timeout 60 "$wine_run" "$prefix" "$exe" "${tokens[@]}" 2>/dev/null)
  expect_state "$run, command line ${from:+in $from: }${tokens[*]}" "$want" $?
}

key='HKCU\Software\Halvord\Dovrin'
# The setting, exported to a file: "reg query" prints it in the console's code page, by best fit.
stored() {
  local file=$work/setting.reg
  "$wine_run" "$prefix" reg export "$key" "$(win "$file")" /y >/dev/null 2>&1
  iconv -f UTF-16 -t UTF-8 "$file" 2>/dev/null | tr -d '\r' |
    sed -n 's/^"latepath"="\(.*\)"$/\1/p' | sed 's/\\\\/\\/g'
  rm -f "$file"
}
program() { timeout 90 "$wine_run" "$prefix" "$exe"; }
# Keys that take the dialog from the selected folder to its first subfolder, and choose it.
into_child='shift+Tab Right Right Return'

# choose FOLDER KEYS STORED [PAIR...]: on a fresh layout, the dialog opened at FOLDER, stored
# as the last one, and answered with KEYS (Wine applies the initial selection a moment after
# the dialog shows); then the setting holds STORED and the state is the layout's with each
# pair renamed.
choose() {
  local folder=$1 keys=$2 stored_wanted=$3
  shift 3
  layout
  local want code
  want=$(expected "$@")
  "$wine_run" "$prefix" reg add "$key" /v latepath /t REG_SZ /d "$folder" /f >/dev/null 2>&1
  answer_dialog "$keys" 5 program 2>/dev/null
  code=$?
  expect "$run, dialog at $folder, $keys: the setting" "$stored_wanted" "$(stored)"
  expect_state "$run, dialog at $folder, $keys" "$want" $code
}

export DISPLAY=$(cat "$prefix.display" 2>/dev/null)
[ -n "$DISPLAY" ] || { echo "FAILED: no display for $prefix"; exit 1; }
cd /tmp || exit 1  # the program starts on drive Z:, and drive C: has its root as current

check "an alias found for файл.txt" test -n "$decoy_1252"
check "an alias found for Ōaaaa.txt" test -n "$decoy_932"

for locale in ja_JP.UTF-8 C.UTF-8; do
  export LC_ALL=$locale
  if [ "$locale" == ja_JP.UTF-8 ]; then page=932; else page=1252; fi
  run="cp$page${program_page:+, $program_page program}"
  # The misnamed ordinary files of dl that only some code pages spell, each with its repair,
  # as the program's code page spells them: those dropped together below, файл.txt, and those
  # only listed.
  case ${program_page:-$page} in
    932) repaired=("dl/表.txt dl/表.rar" "dl/ソ.txt dl/ソ.rar" "dl/能.dat dl/能.zip")
         cyrillic=("dl/файл.txt dl/файл.rar") listed_only=() scripts=("${other_scripts_932[@]}") ;;
    1252) repaired=("dl/café.txt dl/café.zip") cyrillic=() listed_only=()
          scripts=("${other_scripts_1252[@]}") ;;
    utf-8) repaired=("dl/表.txt dl/表.rar" "dl/ソ.txt dl/ソ.rar" "dl/能.dat dl/能.zip"
                     "dl/café.txt dl/café.zip")
           cyrillic=("dl/файл.txt dl/файл.rar")
           listed_only=("dl/Ōaaaa.txt dl/Ōaaaa.rar" "dl/価格¥980.txt dl/価格¥980.zip")
           scripts=("${other_scripts[@]}") ;;
  esac
  # As after a cancel: the code page spells that folder only by best fit, and where it spells it
  # exactly (UTF-8) its name ends in a dot, which Windows drops, reading it as another folder.
  best_fit_stored="$drive\\top$page\\"

  # Command line, one run each on a fresh layout: a wildcard for each crafted name, the
  # wildcard of the report, the alias of a crafted entry, the twins, and an ordinary file.
  layout
  alias=$(alias_of_crafted)
  if [ -z "$alias" ]; then
    failed=$((failed + 1))
    echo "FAILED: $run: no alias found for the crafted entry"
  fi
  for token in 'x?..?..?victim.jar' 'y?..?..?victim.jar' 'z?..?..?victim.jar' \
               "c?$base-1.dat" "c?$base-2.dat" 'Z?*app.jar' 'sub?b.txt' '*.jar' "$alias" \
               'good.zip?' 'song.mp3?' 'keep.rar?'; do
    drop "$dl_win\\$token"
  done
  drop "$dl_win\\ok.t?t" -- "dl/ok.txt dl/ok.zip"

  # Names dropped whole that a code page spells only by best fit or not at all: each names
  # its own text file where the code page spells it, and nothing where it does not.
  for name in 'y＼..＼..＼victim.jar' 'x¥..¥..¥victim.jar' "$injection" Ōsaka.txt 😀.txt \
              $'\xff'.txt $'\xfe\xff'.dat; do
    drop "$dl_win\\$name"
  done
  drop "$dl_win\\файл.txt" -- "${cyrillic[@]}"
  # Dropped together, the names spelled exactly are repaired, the others passed over.
  drop "$dl_win\\ok.txt" "$dl_win\\y＼..＼..＼victim.jar" "$dl_win\\right.rar" "$dl_win\\tune.dat" \
    "$dl_win\\x¥..¥..¥victim.jar" "$dl_win\\表.txt" "$dl_win\\ソ.txt" "$dl_win\\能.dat" \
    "$dl_win\\café.txt" "$dl_win\\$injection" "$dl_win\\abcd.txt" \
    -- "dl/ok.txt dl/ok.zip" "dl/tune.dat dl/tune.mp3" "dl/abcd.txt dl/abcd.rar" "${repaired[@]}"
  # The names in other scripts, dropped together.
  dropped=()
  for pair in "${other_scripts[@]}"; do
    name=${pair%% *}
    dropped+=("$dl_win\\${name#dl/}")
  done
  drop "${dropped[@]}" -- "${scripts[@]}"
  # A relative name, in a current folder that leads two levels up where it is spelled by
  # best fit.
  for from in "$dl/d＼..＼..＼outside" "$dl/e¥..¥..¥outside"; do drop app.jar; done
  from=

  # Folder scans through the dialog. Nothing outside dl changes, its ordinary files are
  # repaired, and nothing that its decoys are listed as is touched.
  choose "$dl_win\\" Return "$dl_win\\" "dl/ok.txt dl/ok.zip" "dl/tune.dat dl/tune.mp3" \
    "dl/abcd.txt dl/abcd.rar" "dl/Osaka.txt dl/Osaka.rar" "dl/ab.txt dl/ab.rar" "${repaired[@]}" \
    "${cyrillic[@]}" "${listed_only[@]}" "${scripts[@]}"
  # The only subfolder chosen: a plain one is stored and scanned; one whose best fit leads
  # two levels up is neither, as after a cancel, where the code page spells it by best fit.
  choose "$drive\\topplain\\" "$into_child" "$drive\\topplain\\sub\\" \
    "topplain/sub/a.txt topplain/sub/a.rar"
  choose "$drive\\top$page\\" "$into_child" "$best_fit_stored"
  # The longest folders the dialog gives are stored and scanned.
  for long in "$long_256" "$long_259"; do
    choose "$drive\\${long%/*}\\" "$into_child" "$drive\\${long//\//\\}\\" \
      "$long/l.txt $long/l.rar"
  done
done

"$wine_run" "$prefix" reg delete 'HKCU\Software\Halvord' /f >/dev/null 2>&1
summary "listed names, windows"
