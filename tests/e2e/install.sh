#!/usr/bin/env bash
# Installs the native build into a fresh prefix and checks what lands there: the program, a
# valid launcher that hands dropped files to it and claims no file type, its icon, the man
# page, the Dolphin actions on files and folders, and the message catalogues, which the
# installed program finds from where it is. Usage: install.sh BUILD-DIR
set -u
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
source "$(dirname "$(realpath "$0")")/files.sh"
lacks() { ! grep -q "$@"; }

output=$(cmake --install "$build" --prefix "$prefix" 2>&1)
expect "cmake --install: exit code" 0 $?
grep -i error <<<"$output"
check "the program" test -x "$prefix/bin/dovrin"

desktop=$prefix/share/applications/dovrin.desktop
check "the launcher" test -f "$desktop"
check "the launcher is valid" desktop-file-validate "$desktop"
check "dropped files go to the program" grep -qx 'Exec=dovrin %F' "$desktop"
# A listed type can make the launcher the default program for it, and a double-click rename.
check "the launcher claims no file type" lacks '^MimeType' "$desktop"
check "the launcher is the only entry among the programs" \
  test "$(ls "$prefix/share/applications")" == dovrin.desktop
check "the icon" test "$(file -b "$prefix/share/icons/hicolor/32x32/apps/dovrin.png" | cut -d, -f1-2)" \
  == "PNG image data, 32 x 32"

man=$prefix/share/man/man1/dovrin.1.gz
check "the man page, compressed" test "$(file -b "$man" | cut -d, -f1)" == "gzip compressed data"
check "the man page is dovrin(1)" grep -q '^\.TH DOVRIN 1 ' <(zcat "$man")

menus=$prefix/share/kio/servicemenus
for menu in dovrin-repair-files dovrin-repair-folder; do
  check "$menu: a service menu" test -f "$menus/$menu.desktop"
  check "$menu: valid" desktop-file-validate "$menus/$menu.desktop"
done
# Each action is offered for one kind of selection and hands it to the program in one way.
action() {  # action MENU: its MimeType and the Exec of its one action, on one line
  awk -F= '$1 == "MimeType" { types = $2 } /^\[Desktop Action / { inAction = 1 }
           inAction && $1 == "Exec" { exec = substr($0, 6) } END { print types " " exec }' \
    "$menus/$1.desktop"
}
check "files: the selected files go to the program" \
  test "$(action dovrin-repair-files)" == "application/octet-stream; dovrin %F"
check "folders: each selected folder is checked as a folder run" \
  test "$(action dovrin-repair-folder)" == "inode/directory; dovrin --folder %f"

check "the copyright file" test -s "$prefix/share/doc/dovrin/copyright"

# The installed program asks in Japanese under a Japanese locale, from the catalogue installed
# beside it, and in English without it.
catalogue=$prefix/share/locale/ja/LC_MESSAGES/dovrin.mo
check "the Japanese catalogue" test -s "$catalogue"
scratch=$(mktemp -d)
trap 'rm -rf "$prefix" "$scratch"' EXIT
check "a ja_JP.UTF-8 locale could be made" make_locale "$scratch" ja_JP.UTF-8 UTF-8
title() {  # the first line the installed program asks with, under a Japanese locale
  env -i PATH="$PATH" HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" LOCPATH="$scratch" \
    LC_ALL=ja_JP.UTF-8 timeout 20 "$prefix/bin/dovrin" </dev/null 2>&1 | head -n 1
}
expect "the installed program's title, from its catalogue" "拡張子を修正するファイルのあるディレクトリ" \
  "$(title)"
mv "$catalogue" "$scratch/dovrin.mo"
expect "without its catalogue, the title is English" \
  "The folder of the files whose extensions are to be fixed" "$(title)"

summary "install"
