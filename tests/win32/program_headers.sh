#!/usr/bin/env bash
# Checks what the Windows program is made of: a small 32-bit GUI executable that imports only
# from DLLs every Windows has, and carries the Japanese icon group 101, the string table of
# the folder chooser's title in English and in Japanese, and, given one, the manifest, marked
# Japanese, byte for byte; without one it carries no manifest.
# Usage: program_headers.sh dovrin.exe dovrin.ico [dovrin.manifest]
set -u
exe=$1 ico=$2 manifest=${3:-}
objdump=i686-w64-mingw32-objdump
source "$(dirname "$(realpath "$0")")/../e2e/files.sh"

headers=$("$objdump" -p "$exe")
check "PE32 for i386" grep -q 'file format pei-i386' <<<"$("$objdump" -f "$exe")"
check "PE32 magic" grep -qE '^Magic[[:space:]]+010b' <<<"$headers"
check "Windows GUI subsystem" grep -qE '^Subsystem[[:space:]]+00000002' <<<"$headers"

size=$(stat -c %s "$exe")
check "at most 32 KiB ($size bytes)" test "$size" -le 32768
# The common types are the native program's option: their table is not linked in.
check "no table of the common types" test "$(grep -caF -e matroska -e settingcontent "$exe")" -eq 0

dlls=$(grep -oP 'DLL Name: \K\S+' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
allowed=' kernel32.dll user32.dll advapi32.dll shell32.dll ole32.dll msvcrt.dll '
for dll in $dlls; do
  check "imports from $dll, which ships with Windows" grep -q " $dll " <<<"$allowed"
done
check "imports from kernel32.dll" grep -q 'kernel32.dll' <<<"$dlls"

# The resource tree: types, then names, then languages, each level one step deeper.
resources=$(sed -n '/The .rsrc Resource Directory section/,/^$/p' <<<"$headers")
tree=$(grep -oP '^[0-9a-f]+\s+\KEntry: ID: 0x[0-9a-f]+' <<<"$resources" | grep -oP '0x[0-9a-f]+' |
       tr '\n' ' ')
base=$(grep -oP '^ImageBase\s+\K[0-9a-f]+' <<<"$headers")
read -r _ _ _ vma _ offset _ < <("$objdump" -h "$exe" | grep -E '^ +[0-9]+ \.rsrc ')
# leaf N: the bytes of the tree's Nth leaf, from its address in the image made an offset in
# the file.
leaf() {
  local found address length
  found=$(grep -oP 'Leaf: Addr: \K0x[0-9a-f]+, Size: 0x[0-9a-f]+' <<<"$resources" | sed -n "$1p")
  address=${found%%,*} length=${found##* }
  tail -c +$((address + 0x$base - 0x$vma + 0x$offset + 1)) "$exe" | head -c $((length))
}
# string_block TEXT: a string table's block holding TEXT as its entry 1 (the chooser's title),
# and nothing else: 16 entries, each its length in UTF-16 units and its text.
string_block() {
  local units
  units=$(printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | wc -c)
  units=$((units / 2))
  printf '\x00\x00'
  printf "\\x$(printf %02x $((units % 256)))\\x$(printf %02x $((units / 256)))"
  printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE
  head -c 28 /dev/zero
}

# RT_ICON (3) holding icon 1 in Japanese; RT_STRING (6) holding block 1 in English (neutral,
# 0x009) and Japanese; RT_GROUP_ICON (14) holding group 101 in Japanese; and RT_MANIFEST (24)
# holding the process's manifest, 1, in Japanese. The leaves come in that order.
common="0x000003 0x000001 0x000411 0x000006 0x000001 0x000009 0x000411 0x00000e 0x000065 0x000411 "
check "the English title, string 1 of block 1" \
  cmp -s <(leaf 2) <(string_block 'The folder of the files whose extensions are to be fixed')
check "the Japanese title, string 1 of block 1" \
  cmp -s <(leaf 3) <(string_block '拡張子を修正するファイルのあるディレクトリ')
if [ -n "$manifest" ]; then
  check "resources: icon 1, strings, group 101 and manifest 1, nothing else ($tree)" \
    test "$tree" == "${common}0x000018 0x000001 0x000411 "
  check "the manifest resource is dovrin.manifest, byte for byte" cmp -s <(leaf 5) "$manifest"
  check "the manifest makes UTF-8 the code page" grep -qF \
    '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>' \
    "$manifest"
  check "the manifest makes the program long-path aware" grep -qF \
    '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' \
    "$manifest"
  check "the manifest declares Windows 10" \
    grep -qF '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' "$manifest"
else
  check "resources: icon 1, strings and group 101, nothing else ($tree)" test "$tree" == "$common"
fi

# The icon file: one image, 32 by 32, 16 colours, 4 bits a pixel.
entry=$(od -An -tu1 -j0 -N14 "$ico" | tr -s ' ' | sed 's/^ //')
check "icon: one 32x32 image of 16 colours ($entry)" test "$entry" == "0 0 1 0 1 0 32 32 16 0 1 0 4 0"
check "icon image is what the resource holds" \
  grep -qE 'Leaf: Addr: 0x[0-9a-f]+, Size: 0x0002e8' <<<"$headers"

summary "program headers"
