#!/usr/bin/env bash
# Checks what the Windows program is made of: a small 32-bit GUI executable that imports only
# from DLLs every Windows has, and carries one resource, the Japanese icon group 101.
# Usage: program_headers.sh dovrin.exe dovrin.ico
set -u
exe=$1 ico=$2
objdump=i686-w64-mingw32-objdump
source "$(dirname "$(realpath "$0")")/../e2e/files.sh"

headers=$("$objdump" -p "$exe")
check "PE32 for i386" grep -q 'file format pei-i386' <<<"$("$objdump" -f "$exe")"
check "PE32 magic" grep -qE '^Magic[[:space:]]+010b' <<<"$headers"
check "Windows GUI subsystem" grep -qE '^Subsystem[[:space:]]+00000002' <<<"$headers"

size=$(stat -c %s "$exe")
check "at most 32 KiB ($size bytes)" test "$size" -le 32768

dlls=$(grep -oP 'DLL Name: \K\S+' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
allowed=' kernel32.dll user32.dll advapi32.dll shell32.dll ole32.dll msvcrt.dll '
for dll in $dlls; do
  check "imports from $dll, which ships with Windows" grep -q " $dll " <<<"$allowed"
done
check "imports from kernel32.dll" grep -q 'kernel32.dll' <<<"$dlls"

# The resource tree: types, then names, then languages, each level one step deeper.
tree=$(sed -n '/The .rsrc Resource Directory section/,/^$/p' <<<"$headers" |
       grep -oP '^[0-9a-f]+\s+\KEntry: ID: 0x[0-9a-f]+' | grep -oP '0x[0-9a-f]+' | tr '\n' ' ')
# RT_ICON (3) holding icon 1 in Japanese, RT_GROUP_ICON (14) holding group 101 in Japanese.
check "resources: icon 1 and group 101, Japanese, nothing else ($tree)" \
  test "$tree" == "0x000003 0x000001 0x000411 0x00000e 0x000065 0x000411 "

# The icon file: one image, 32 by 32, 16 colours, 4 bits a pixel.
entry=$(od -An -tu1 -j0 -N14 "$ico" | tr -s ' ' | sed 's/^ //')
check "icon: one 32x32 image of 16 colours ($entry)" test "$entry" == "0 0 1 0 1 0 32 32 16 0 1 0 4 0"
check "icon image is what the resource holds" \
  grep -qE 'Leaf: Addr: 0x[0-9a-f]+, Size: 0x0002e8' <<<"$headers"

summary "program headers"
