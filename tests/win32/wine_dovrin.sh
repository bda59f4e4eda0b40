#!/usr/bin/env bash
# The README's way to try the Windows program under Wine: scripts/wine-dovrin on the sample
# downloads repairs them as files dropped on the program, prints nothing, and leaves the home
# as it was, its prefix and Wine's home being the build tree's.
# Usage: wine_dovrin.sh SCRIPTS-DIR BUILD-DIR (a windows build tree, dovrin.exe in it)
set -u
scripts=$(realpath "$1") build=$(realpath "$2")
source "$(dirname "$(realpath "$0")")/../e2e/files.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work DOVRIN_WINDOWS_BUILD=$build

listing() { find "$HOME" -xdev -printf '%y %i %C@ %p\n' 2>/dev/null | LC_ALL=C sort; }
before=$(listing)
folder=$("$scripts/sample-downloads")
rar >"$folder/with space.txt"  # a path Wine names with its blank, passed as one argument
output=$(cd "$work" && timeout 300 "$scripts/wine-dovrin" "$folder"/* 2>&1)
expect "wine-dovrin: exit code and output" "0 " "$? $output"
expect "wine-dovrin: the samples repaired" \
  "backup.rar download.zip foo.rar movie.zip.crdownload old.lzh part.r01 report.docx song.mp3 with space.rar " \
  "$(names "$folder")"
expect "wine-dovrin: the home as it was" "$before" "$(listing)"
check "wine-dovrin: its prefix is in the build tree" test -f "$build/try-prefix/system.reg"
summary "wine-dovrin"
