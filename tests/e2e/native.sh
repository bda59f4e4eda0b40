#!/usr/bin/env bash
# Drives the native program on real files and compares each folder, names and bytes, before
# and after. Usage: native.sh path/to/dovrin
set -u
dovrin=$(realpath "$1")
source "$(dirname "$(realpath "$0")")/files.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each entry of a folder with a digest of its bytes, one line each, sorted.
state() {
  (cd "$1" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | while IFS= read -r f; do
    if [ -f "$f" ] && [ ! -L "$f" ]; then echo "$f $(md5sum <"$f" | cut -c1-8)"; else echo "$f"; fi
  done)
}
digest() { "$@" | md5sum | cut -c1-8; }

# expect_state TITLE FOLDER EXPECTED-STATE EXIT-CODE: the folder's state, and exit code 0.
expect_state() {
  expect "$1" "$3" "$(state "$2")"
  expect "$1: exit code" 0 "$4"
}

fresh() { rm -rf "$work/case" && mkdir "$work/case" && cd "$work/case" || exit 1; }

# Before and after, as the README shows it.
fresh
rar >foo.txt; mp3 >song.dat; rar >backuprar.txt; zip >report.GetRight; rar >part.r01; lzh >old.zip
zip >download; printf 'just text' >notes.txt
timeout 20 "$dovrin" ./*; code=$?
expect_state "mixed downloads" . "backup.rar $(digest rar)
download.zip $(digest zip)
foo.rar $(digest rar)
notes.txt $(printf 'just text' | md5sum | cut -c1-8)
old.lzh $(digest lzh)
part.r01 $(digest rar)
report.GetRight $(digest zip)
song.mp3 $(digest mp3)" "$code"

# A modern download folder, by names and by the folder scan: formats built on a type, downloads
# in progress and parts of a split set keep their names; what is wrong is still repaired.
modern() {
  zip >report.docx; zip >book.epub; zip >lib.jar; zip >app.apk; zip >pkg-1.0-py3-none-any.whl
  rar >comic.cbr; lzh >old.lha; zip >movie.zip.crdownload; rar >film.part; rar >x.rar.'!ut'
  zip >set.zip.001; zip >set.zip.002; zip >plain.txt; rar >wrong.docx
}
modern_after="app.apk $(digest zip)
book.epub $(digest zip)
comic.cbr $(digest rar)
film.part $(digest rar)
lib.jar $(digest zip)
movie.zip.crdownload $(digest zip)
old.lha $(digest lzh)
pkg-1.0-py3-none-any.whl $(digest zip)
plain.zip $(digest zip)
report.docx $(digest zip)
set.zip.001 $(digest zip)
set.zip.002 $(digest zip)
wrong.rar $(digest rar)
x.rar.!ut $(digest rar)"
fresh; modern
timeout 20 "$dovrin" ./*; code=$?
expect_state "a modern download folder, by names" . "$modern_after" "$code"
fresh; modern
mkdir -p "$work/home" "$work/config"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
  timeout 20 "$dovrin" <<<"$work/case" >/dev/null 2>&1; code=$?
expect_state "a modern download folder, by the folder scan" . "$modern_after" "$code"

# A name whose target exists: nothing is replaced.
fresh
rar >foo.txt; printf precious >foo.rar
timeout 20 "$dovrin" foo.txt; code=$?
expect_state "target exists" . "foo.rar $(printf precious | md5sum | cut -c1-8)
foo.txt $(digest rar)" "$code"

# A FIFO neither blocks the run nor stops it.
fresh
mkfifo pipe.txt; zip >next.txt
timeout 20 "$dovrin" pipe.txt next.txt; code=$?
expect_state "fifo, then a file" . "next.zip $(digest zip)
pipe.txt" "$code"

# An empty file, a file named twice (gone under its old name the second time), a missing one.
fresh
: >empty.txt; rar >twice.txt
timeout 20 "$dovrin" empty.txt twice.txt missing.txt twice.txt; code=$?
expect_state "empty, twice, missing" . "empty.txt $(digest true)
twice.rar $(digest rar)" "$code"

# A 4 KiB token, a folder with a trailing slash, and a folder: none names a file to repair.
fresh
mkdir sub.txt; rar >sub.txt/inner.txt; rar >last.txt
timeout 20 "$dovrin" "$(printf 'a%.0s' $(seq 4096))" sub.txt/ sub.txt / last.txt; code=$?
expect_state "long token, folders" . "last.rar $(digest rar)
sub.txt
sub.txt/inner.txt $(digest rar)" "$code"

# Nothing named a file at all: still exit code 0.
fresh
timeout 20 "$dovrin" "" missing; code=$?
expect_state "nothing to do" . "" "$code"

summary "end to end"
