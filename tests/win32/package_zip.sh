#!/usr/bin/env bash
# Makes the Windows package from a built tree and checks it: a .zip holding exactly the
# program, the very dovrin.exe that was built and tested, and a read-me that Notepad shows
# with its line breaks. Usage: package_zip.sh BUILD-DIR VERSION dovrin.exe [CPACK]
set -u
build=$1 version=$2 exe=$3 cpack=${4:-cpack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$(realpath "$0")")/../e2e/files.sh"

if ! "$cpack" -G ZIP -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "package: cpack failed"
  exit 1
fi
zip=$work/out/dovrin-$version-win32.zip
folder=dovrin-$version-win32

listed=$(cd "$work" && cmake -E tar tf "$zip" | grep -v '/$' | LC_ALL=C sort)
check "the .zip holds dovrin.exe and README.txt, nothing else" \
  test "$listed" == "$(printf '%s/README.txt\n%s/dovrin.exe' "$folder" "$folder")"
(cd "$work" && cmake -E tar xf "$zip")
check "its dovrin.exe is the program that was built" cmp -s "$exe" "$work/$folder/dovrin.exe"
readme=$work/$folder/README.txt
check "the read-me names this version" test "$(head -n 1 "$readme")" == "Dovrin $version"$'\r'
check "every line of the read-me ends in CR LF" \
  test "$(grep -c $'\r$' "$readme")" -eq "$(wc -l <"$readme")"

summary "package"
