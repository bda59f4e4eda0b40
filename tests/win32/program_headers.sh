#!/usr/bin/env bash
# Checks what the Windows program is made of: a small 32-bit GUI executable that imports only
# from DLLs every Windows has, and carries the Japanese icon group 101 and, given one, the
# manifest, also marked Japanese, byte for byte; without one it carries no manifest.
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
# RT_ICON (3) holding icon 1 in Japanese, RT_GROUP_ICON (14) holding group 101 in Japanese,
# and RT_MANIFEST (24) holding the process's manifest, 1, in Japanese.
icons="0x000003 0x000001 0x000411 0x00000e 0x000065 0x000411 "
if [ -n "$manifest" ]; then
  check "resources: icon 1, group 101 and manifest 1, Japanese, nothing else ($tree)" \
    test "$tree" == "${icons}0x000018 0x000001 0x000411 "
  # The third leaf is the manifest's: its address in the image, made an offset in the file.
  leaf=$(grep -oP 'Leaf: Addr: \K0x[0-9a-f]+, Size: 0x[0-9a-f]+' <<<"$resources" | sed -n 3p)
  address=${leaf%%,*} length=${leaf##* }
  base=$(grep -oP '^ImageBase\s+\K[0-9a-f]+' <<<"$headers")
  read -r _ _ size vma _ offset _ < <("$objdump" -h "$exe" | grep -E '^ +[0-9]+ \.rsrc ')
  start=$((address + 0x$base - 0x$vma + 0x$offset))
  check "the manifest resource is dovrin.manifest, byte for byte" \
    cmp -s <(tail -c +$((start + 1)) "$exe" | head -c $((length))) "$manifest"
  check "the manifest makes UTF-8 the code page" grep -qF \
    '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>' \
    "$manifest"
  check "the manifest declares Windows 10" \
    grep -qF '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' "$manifest"
else
  check "resources: icon 1 and group 101, Japanese, nothing else ($tree)" test "$tree" == "$icons"
fi

# The icon file: one image, 32 by 32, 16 colours, 4 bits a pixel.
entry=$(od -An -tu1 -j0 -N14 "$ico" | tr -s ' ' | sed 's/^ //')
check "icon: one 32x32 image of 16 colours ($entry)" test "$entry" == "0 0 1 0 1 0 32 32 16 0 1 0 4 0"
check "icon image is what the resource holds" \
  grep -qE 'Leaf: Addr: 0x[0-9a-f]+, Size: 0x0002e8' <<<"$headers"

summary "program headers"
