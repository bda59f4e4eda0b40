#!/usr/bin/env bash
# Makes the native packages from a built tree and checks them: the .deb holds exactly the files
# it should, with dependencies dpkg-shlibdeps found and GTK only recommended, lintian finds
# nothing to warn of, the program taken out of it repairs a file, and the .tar.gz holds the
# same files. Usage: package.sh BUILD-DIR VERSION [CPACK]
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

files='usr/bin/dovrin
usr/share/applications/dovrin.desktop
usr/share/doc/dovrin/changelog.gz
usr/share/doc/dovrin/copyright
usr/share/icons/hicolor/32x32/apps/dovrin.png
usr/share/kio/servicemenus/dovrin-repair-files.desktop
usr/share/kio/servicemenus/dovrin-repair-folder.desktop
usr/share/man/man1/dovrin.1.gz'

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

# ---- The .tar.gz: the same files under one folder, without /usr ----
expect "the .tar.gz holds the same files" "$(sed "s|^usr/|dovrin-$version-Linux/|" <<<"$files")" \
  "$(tar -tzf "$tgz" | grep -v '/$' | LC_ALL=C sort)"

summary "package"
