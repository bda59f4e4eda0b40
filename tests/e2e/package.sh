#!/usr/bin/env bash
# Makes the native packages from a built tree and checks them: the .deb holds exactly the files
# it should, with dependencies dpkg-shlibdeps found and GTK only recommended, lintian finds
# nothing to warn of, the program taken out of it repairs a file and asks in Japanese from
# the catalogue beside it, and the .tar.gz holds the same files, its program likewise.
# Usage: package.sh BUILD-DIR VERSION [CPACK]
set -u
build=$1 version=$2 cpack=${3:-cpack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$(realpath "$0")")/files.sh"

if ! "$cpack" -G 'DEB;TGZ' -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1
then
  cat "$work/cpack.log"
  echo "package: cpack failed"
  exit 1
fi
deb=$work/out/dovrin_${version}_$(dpkg --print-architecture).deb
tgz=$work/out/dovrin-$version-Linux.tar.gz

# A catalogue for each translation in the source's po/, and for English.
source_dir=$(sed -n 's/^dovrin_SOURCE_DIR:STATIC=//p' "$build/CMakeCache.txt")
catalogues=$(for language in en $(basename -s .po "$source_dir"/po/*.po); do
  printf 'usr/share/locale/%s/LC_MESSAGES/dovrin.mo\n' "$language"
done | sort -u)
check "the source has translations" test -n "$catalogues"
files=$(LC_ALL=C sort <<<"usr/bin/dovrin
usr/share/applications/dovrin.desktop
usr/share/doc/dovrin/changelog.gz
usr/share/doc/dovrin/copyright
usr/share/icons/hicolor/32x32/apps/dovrin.png
usr/share/kio/servicemenus/dovrin-repair-files.desktop
usr/share/kio/servicemenus/dovrin-repair-folder.desktop
usr/share/man/man1/dovrin.1.gz
$catalogues")

# ---- What the .deb holds and says ----
expect "the .deb holds exactly these files" "$files" \
  "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort)"
check "the program is executable" grep -q '^-rwxr-xr-x root/root .* ./usr/bin/dovrin$' \
  <<<"$(dpkg-deb -c "$deb")"
expect "the version is the project's" "$version" "$(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
check "Depends names the C library, as dpkg-shlibdeps found it" \
  grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$depends"
check "Depends leaves the C++ runtime out: the program uses none of it" \
  test -z "$(grep -Eo 'libstdc\+\+|libgcc' <<<"$depends")"
check "Depends leaves GTK out: the program runs without it" \
  test -z "$(grep -o 'gtk' <<<"$depends")"
check "GTK 3 is recommended" grep -q 'libgtk-3-0' <<<"$(dpkg-deb -f "$deb" Recommends)"

# No error and no warning; lintian's own notes on running as root are not about the package.
if ! lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log"
  check "lintian finds no error or warning" false
else
  check "lintian finds no error or warning" true
fi

# ---- The program taken out of the .deb, on a real file ----
dpkg-deb -x "$deb" "$work/root"
mkdir "$work/files"
{ printf 'Rar!\x1a\x07\x00'; head -c 57 /dev/zero; } >"$work/files/backuprar.txt"
{ printf 'PK\x03\x04'; head -c 60 /dev/zero; } >"$work/files/notes.txt"
before=$(md5sum <"$work/files/backuprar.txt")
"$work/root/usr/bin/dovrin" "$work/files/backuprar.txt" "$work/files/notes.txt"
expect "the extracted program repairs files" "backup.rar notes.zip" \
  "$(cd "$work/files" && LC_ALL=C ls | tr '\n' ' ' | sed 's/ $//')"
expect "and leaves their bytes as they were" "$before" "$(md5sum <"$work/files/backup.rar")"
check "the changelog's latest entry is this version" \
  grep -q "^dovrin ($version) " <(zcat "$work/root/usr/share/doc/dovrin/changelog.gz" | head -n 1)
check "the man page in it names this version" \
  grep -q "^\.TH DOVRIN 1 .*\"Dovrin $version\"" <(zcat "$work/root/usr/share/man/man1/dovrin.1.gz")

# Its question, in Japanese under a Japanese locale, from the catalogue beside the program.
check "a ja_JP.UTF-8 locale could be made" make_locale "$work" ja_JP.UTF-8 UTF-8
title() {  # the first line PROGRAM asks with, under a Japanese locale
  env -i PATH="$PATH" HOME="$work" XDG_CONFIG_HOME="$work/config" LOCPATH="$work" \
    LC_ALL=ja_JP.UTF-8 timeout 20 "$1" </dev/null 2>&1 | head -n 1
}
japanese='拡張子を修正するファイルのあるディレクトリ'
expect "the extracted program asks in Japanese" "$japanese" "$(title "$work/root/usr/bin/dovrin")"

# ---- The .tar.gz: the same files under one folder, without /usr ----
expect "the .tar.gz holds the same files" "$(sed "s|^usr/|dovrin-$version-Linux/|" <<<"$files")" \
  "$(tar -tzf "$tgz" | grep -v '/$' | LC_ALL=C sort)"
mkdir "$work/tar" && tar -xzf "$tgz" -C "$work/tar"
expect "the program of the .tar.gz asks in Japanese" "$japanese" \
  "$(title "$work/tar/dovrin-$version-Linux/bin/dovrin")"

summary "package"
