#!/usr/bin/env bash
# The fault matrix: bad names, strange files and a changing file system, on real files. Each
# case builds the same folder twice, runs the program on one and makes on the other by hand
# exactly the renames the rules ask for, then compares the two: every name, every kind and a
# hash of every file's bytes. Nothing may differ, hang, or end with an exit code other than 0.
# Device nodes, which only root can make, have a script of their own: device_nodes.sh.
# Usage: fault_matrix.sh DOVRIN HELPERS NO-NOREPLACE-SHIM
set -u
source "$(dirname "$(realpath "$0")")/matrix.sh"

export ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0  # the preloaded shim

# ---- The new name exists already ----
targets() {
  rar >file.txt; echo keep >file.rar
  rar >folder.txt; mkdir folder.rar; echo inside >folder.rar/x
  rar >dangling.txt; ln -s nowhere dangling.rar
  zip >linked.txt; echo other >other; ln -s other linked.zip
}
run_case "new name exists (file, folder, symlink), by names" targets nothing by_names
run_case "new name exists (file, folder, symlink), by scan" targets nothing by_scan

# ---- What is not a plain file ----
specials() {
  mkfifo fifo.txt
  "$helpers" socket "$1/socket.txt"
  ln -s /dev/zero device.txt
  ln -s /dev/null null.txt
  ln -s nowhere dangling.txt
  ln -s loop.txt loop.txt
  mkdir -p ../outside && rar >../outside/real.bin && ln -s ../outside/real.bin link.txt
  rar >after.txt
}
# A link whose target is a RAR archive is named after it; the target keeps its name and bytes.
specials_renamed() { mv link.txt link.rar; mv after.txt after.rar; }
run_case "fifo, socket, device links, dangling link, link loop, by names" specials specials_renamed by_names
run_case "fifo, socket, device links, dangling link, link loop, by scan" specials specials_renamed by_scan

# ---- Names that hold a wildcard, and wildcards through a link ----
# A token that names an entry exactly is that entry, even when it holds '?' or '*' ("a?.dat",
# "file.php?id=3" as downloads are often named); only one that names nothing is a pattern.
literal_wildcards() { zip >'a?.dat'; zip >ab.dat; zip >'file.php?id=3'; rar >'star*.txt'; rar >xy.bin; }
literal_wildcards_renamed() {
  mv 'a?.dat' 'a?.zip'; mv ab.dat ab.zip; mv 'file.php?id=3' file.zip; mv 'star*.txt' 'star*.rar'
  mv xy.bin xy.rar
}
every_name() { timeout 30 "$dovrin" 'x?.bin' ./* 2>/dev/null; }
run_case "names holding '?' and '*', each named exactly once, and a pattern that names nothing" \
  literal_wildcards literal_wildcards_renamed every_name
# link/../ is where the kernel takes it, the parent of the link's target: a pattern there
# lists that folder, and the rename acts in it, as it does for a name there.
through_link() { mkdir -p real/sub && rar >real/b.txt && ln -s real/sub link && rar >b.txt; }
through_link_renamed() { mv real/b.txt real/b.rar; }
pattern_through_link() { timeout 30 "$dovrin" 'link/../*.txt' 2>/dev/null; }
name_through_link() { timeout 30 "$dovrin" link/../b.txt 2>/dev/null; }
run_case "a pattern through a link and '..' is matched in the link target's parent" \
  through_link through_link_renamed pattern_through_link
run_case "a name through a link and '..' is the one in the link target's parent" \
  through_link through_link_renamed name_through_link

# ---- Standard error that takes nothing ----
# The question goes to standard error. When nothing can be written there, the answer is still
# read and the folder scanned: a pipe whose reader has gone, a full device, a closed descriptor.
scan_unheard() {
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" XDG_CONFIG_HOME="$work/config" \
    timeout 30 "$dovrin" <<<"$1" >/dev/null
}
to_gone_reader() {
  local fifo=$work/stderr.fifo reader writer code
  rm -f "$fifo" && mkfifo "$fifo"
  exec {reader}<>"$fifo" {writer}>"$fifo"  # read and write: the open waits for no one
  exec {reader}<&-
  scan_unheard "$1" 2>&$writer; code=$?
  exec {writer}>&-
  rm "$fifo"
  return $code
}
to_full_device() { scan_unheard "$1" 2>/dev/full; }
to_closed() { scan_unheard "$1" 2>&-; }
unheard() { rar >a.txt; zip >b.dat; }
unheard_renamed() { mv a.txt a.rar; mv b.dat b.zip; }
for way in "to_gone_reader:a pipe whose reader has gone" "to_full_device:a full device" \
           "to_closed:closed"; do
  run_case "standard error ${way#*:}: the question is answered and the folder scanned" \
    unheard unheard_renamed "${way%%:*}"
done

# ---- An ordinary user's rights ----
# A copy of the program where that user can reach it (the build tree may be private).
cp "$dovrin" "$work/dovrin" && chmod 755 "$work/dovrin"
as_ordinary_user() { as_user timeout 30 "$work/dovrin" "$1"/open/* "$1"/shut/* 2>/dev/null; }
rights() {
  mkdir open shut
  rar >open/unreadable.txt
  rar >open/readable.txt
  rar >shut/inside.txt
  to_user open shut
  chmod 000 open/unreadable.txt  # unreadable to its owner too
  chmod 555 shut  # a folder that cannot be written: no rename in it
}
rights_renamed() { mv open/readable.txt open/readable.rar; }
run_case "unreadable file, unwritable folder, as an ordinary user" rights rights_renamed \
  as_ordinary_user

# ---- Names ----
long255=$(printf 'a%.0s' $(seq 251)).txt       # 255 bytes, and so is its new name
long254=$(printf 'b%.0s' $(seq 252)).t         # 254 bytes; its new name would be 256
odd_names() {
  rar >"$long255"; rar >"$long254"
  rar >$'\xff\xfe not utf-8.txt'; rar >$'new\nline.txt'; rar >$'tab\there.txt'
  rar >'quote"s.txt'; rar >"single'quote.txt"; rar >'back\slash.txt'; rar >' leading space.txt'
}
odd_names_renamed() {
  mv "$long255" "${long255%.txt}.rar"
  mv $'\xff\xfe not utf-8.txt' $'\xff\xfe not utf-8.rar'; mv $'new\nline.txt' $'new\nline.rar'
  mv $'tab\there.txt' $'tab\there.rar'; mv 'quote"s.txt' 'quote"s.rar'
  mv "single'quote.txt" "single'quote.rar"; mv 'back\slash.txt' 'back\slash.rar'
  mv ' leading space.txt' ' leading space.rar'
}
run_case "255-byte names, bytes that are not UTF-8, newlines, tabs, quotes, backslashes, by names" \
  odd_names odd_names_renamed by_names
run_case "255-byte names, bytes that are not UTF-8, newlines, tabs, quotes, backslashes, by scan" \
  odd_names odd_names_renamed by_scan

# ---- Folder names that end in a lead byte, read under a Shift JIS locale ----
# あ ends in 0x82 and é (Latin-1) is 0xE9, both lead bytes of Shift JIS: the '/' after them
# is still the separator the kernel splits at, so each file stays in its own folder.
locales=$work/locales
mkdir -p "$locales"
localedef --no-warnings=ascii -f SHIFT_JIS -i ja_JP "$locales/ja_JP.SJIS" 2>/dev/null
sjis() { LOCPATH=$locales LC_ALL=ja_JP.SJIS "$@"; }
latin1_folder=$'caf\xc3\xa9.d\xe9' lead_folder=$'a.b\x81'
lead_bytes() {
  mkdir 'x.あ' "$latin1_folder" "$lead_folder"
  rar >'x.あ/song'; rar >"$latin1_folder/f.txt"; zip >"$lead_folder/foo"; rar >"$lead_folder/xxrar.txt"
}
lead_bytes_renamed() {
  mv 'x.あ/song' 'x.あ/song.rar'; mv "$latin1_folder/f.txt" "$latin1_folder/f.rar"
  mv "$lead_folder/foo" "$lead_folder/foo.zip"; mv "$lead_folder/xxrar.txt" "$lead_folder/xx.rar"
}
under_shift_jis() {
  [ "$(sjis locale charmap 2>/dev/null)" == SHIFT_JIS ] || { echo "no Shift JIS locale"; return 1; }
  (cd 'x.あ' && sjis timeout 30 "$dovrin" song) &&
    sjis timeout 30 "$dovrin" "$1/$latin1_folder/f.txt" "$lead_folder/foo" "./$lead_folder//xxrar.txt"
}
run_case "folder names ending in a Shift JIS lead byte: each file renamed in its own folder" \
  lead_bytes lead_bytes_renamed under_shift_jis

# ---- Paths longer than PATH_MAX, reached through relative names ----
# 18 folders of 250 bytes: every full path here is longer than PATH_MAX (4.5 KiB). A named
# file is repaired as mv would rename it, through its folder: by a bare name, and by one that
# leads out of the current folder and into its neighbour.
part=$(printf 'd%.0s' $(seq 250))
deep() {
  local level
  for level in $(seq 18); do mkdir "$part" && cd "$part" || return; done
  mkdir here there && rar >here/deep.txt && zip >there/next.txt
}
deep_renamed() {
  for level in $(seq 18); do cd "$part" || return 1; done
  mv here/deep.txt here/deep.rar && mv there/next.txt there/next.zip
}
from_deep() {
  for level in $(seq 18); do cd "$part" || return 1; done
  cd here && timeout 30 "$dovrin" deep.txt ./deep.txt ../there/next.txt 2>/dev/null
}
run_case "paths longer than PATH_MAX (4.5 KiB) through relative tokens: repaired" \
  deep deep_renamed from_deep
# The folder pass works on bare names in the folder it is in, so depth does not matter.
scan_deep() {
  for level in $(seq 18); do cd "$part" || return 1; done
  timeout 30 "$dovrin" --folder here 2>/dev/null
}
deep_scanned() {
  for level in $(seq 18); do cd "$part" || return 1; done
  mv here/deep.txt here/deep.rar
}
run_case "a folder deeper than PATH_MAX (4.5 KiB), scanned where it is: repaired" \
  deep deep_scanned scan_deep

# ---- Names that end in a Shift JIS lead byte, many of them ----
# A lead byte before the new dot is a character of its own, so each file is renamed once:
# where the listing shows a renamed file again (ext4 does, in its hash order, once the listing
# takes more than one read of the folder: long names fill each read sooner), its name is
# already right for it.
long_stem=$(printf 'x%.0s' $(seq 200))
many_lead_bytes() { local i; for ((i = 0; i < 600; i++)); do rar >"$long_stem$i"$'\x81'; done; }
many_lead_bytes_renamed() {
  local i; for ((i = 0; i < 600; i++)); do mv "$long_stem$i"$'\x81' "$long_stem$i"$'\x81.rar'; done
}
scan_under_shift_jis() {
  [ "$(sjis locale charmap 2>/dev/null)" == SHIFT_JIS ] || { echo "no Shift JIS locale"; return 1; }
  sjis timeout 60 "$dovrin" --folder . 2>/dev/null
}
run_case "600 long names ending in a Shift JIS lead byte, scanned: each renamed once" \
  many_lead_bytes many_lead_bytes_renamed scan_under_shift_jis

# ---- A type's letters inside a double-byte character, under a Shift JIS locale ----
# ビ is 0x83 0x72, and 0x72 is an "r": in テストビar.txt the letters "rar" begin inside ビ, so
# they are not the type's and the name keeps its characters whole; after ビ they are.
tesuto=$'\x83\x65\x83\x58\x83\x67' bi=$'\x83\x72'
inside_characters() {
  rar >"$tesuto${bi}ar.txt"; rar >"${tesuto}rar.txt"; rar >"$tesuto${bi}01.txt"
  rar >"$tesuto${bi}r01.txt"
}
inside_characters_renamed() {
  mv "$tesuto${bi}ar.txt" "$tesuto${bi}ar.rar"; mv "${tesuto}rar.txt" "$tesuto.rar"
  mv "$tesuto${bi}01.txt" "$tesuto${bi}01.rar"; mv "$tesuto${bi}r01.txt" "$tesuto$bi.r01"
}
names_under_shift_jis() {
  [ "$(sjis locale charmap 2>/dev/null)" == SHIFT_JIS ] || { echo "no Shift JIS locale"; return 1; }
  sjis timeout 30 "$dovrin" ./* 2>/dev/null
}
run_case "テストビar.txt under a Shift JIS locale, by names: no character cut in two" \
  inside_characters inside_characters_renamed names_under_shift_jis
run_case "テストビar.txt under a Shift JIS locale, by scan: no character cut in two" \
  inside_characters inside_characters_renamed scan_under_shift_jis

# ---- A file system without RENAME_NOREPLACE (renameat2 answers EINVAL) ----
fallback() { rar >a.txt; zip >b.dat; rar >c.txt; echo keep >c.rar; }
fallback_renamed() { mv a.txt a.rar; mv b.dat b.zip; }
without_noreplace() { LD_PRELOAD=$shim timeout 30 "$dovrin" "$1"/* 2>/dev/null; }
run_case "no RENAME_NOREPLACE: link and unlink rename, and still never replace" \
  fallback fallback_renamed without_noreplace

# A step after the link that fails, as a network file system may fail any call: the rename's
# error, with every name the file is left with, told by -v; never "renamed". A name left over
# ends the run with 1, with -v or without.
step_fails() {  # NO_NOREPLACE_FAIL's CALL:ERRNO, what -v says, the names left
  local folder=$work/step aside='s/\.dovrin-[0-9a-f]{16}/.dovrin-ASIDE/g' option said status
  for option in -v ""; do
    rm -rf "$folder" && mkdir "$folder" && rar >"$folder/a.txt"
    said=$(NO_NOREPLACE_FAIL=$1 LD_PRELOAD=$shim timeout 30 "$dovrin" $option "$folder/a.txt" 2>&1)
    status=$?
    expect "no RENAME_NOREPLACE, $1 after the link${option:+, $option}: told" \
      "${option:+$2}" "$(sed -E "$aside" <<<"$said")"
    expect "no RENAME_NOREPLACE, $1 after the link${option:+, $option}: exit status" 1 "$status"
    expect "no RENAME_NOREPLACE, $1 after the link${option:+, $option}: what is left" "$3" \
      "$(cd "$folder" && ls -A | sed -E "$aside" | LC_ALL=C sort | tr '\n' ' ')"
  done
}
step_fails look:EIO "dovrin: cannot rename '$work/step/a.txt' -> '$work/step/a.rar': Input/output error; the file is left with both names" \
  "a.rar a.txt "
step_fails look:ESTALE "dovrin: cannot rename '$work/step/a.txt' -> '$work/step/a.rar': Stale file handle; the file is left with both names" \
  "a.rar a.txt "
step_fails unlink:EPERM "dovrin: cannot rename '$work/step/a.txt' -> '$work/step/a.rar': Operation not permitted; the file is left with the new name and '.dovrin-ASIDE'" \
  ".dovrin-ASIDE a.rar "

# ---- 50,000 files that another process renames, creates and deletes in during the scan ----
churn_case() {
  local folder=$work/churn count=50000 log=$work/churn.log ids
  rm -rf "$folder" && mkdir "$folder"
  (cd "$folder" && for ((i = 0; i < count; i++)); do
    printf -v name 'f%06d.txt' "$i"
    printf 'Rar!id:%d\n%32s' "$i" "" >"$name"
  done)
  "$helpers" churn "$folder" "$count" "$log" &
  local churner=$!
  sleep 0.2
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" XDG_CONFIG_HOME="$work/config" \
    timeout 600 "$dovrin" <<<"$folder" >/dev/null 2>&1
  local code=$?
  kill -TERM "$churner"; wait "$churner"
  # Every file's content is there exactly once: the first ones less what the other process
  # deleted, plus what it created. The program itself only ever renames.
  local want got
  want=$( { seq 0 $((count - 1)); awk '$1 == "C" { print $2 }' "$log"; } |
          grep -vxF -f <(awk '$1 == "D" { print $2 }' "$log") | LC_ALL=C sort)
  got=$(find "$folder" -type f -exec head -q -c 16 {} + | grep -ao 'id:[0-9]*' | cut -d: -f2 | LC_ALL=C sort)
  local renamed
  renamed=$(find "$folder" -maxdepth 1 -name '*.rar' | wc -l)
  if [ "$want" == "$got" ] && [ "$code" == 0 ] && [ "$renamed" -gt 0 ]; then
    passed=$((passed + 1))
    echo "pass: 50,000 files changing under the scan ($(grep -c . "$log") changes by the other process, $renamed repaired)"
  else
    failed=$((failed + 1))
    echo "FAILED: 50,000 files changing under the scan (exit code $code, $renamed repaired)"
    diff <(echo "$want") <(echo "$got") | head -5
  fi
}
churn_case

echo "fault matrix: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
