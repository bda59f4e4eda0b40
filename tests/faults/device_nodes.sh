#!/usr/bin/env bash
# The fault matrix's device nodes, as its other cases are run (matrix.sh): never opened, never
# renamed. Making a device node takes root; without it the script says so and exits with 77,
# which CTest reports as skipped.
# Usage: device_nodes.sh DOVRIN HELPERS
set -u
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped, needs root: device nodes (mknod), a loop device (losetup)"
  exit 77
fi
source "$(dirname "$(realpath "$0")")/matrix.sh"

# Opening a device can itself act (a tape rewinds, a watchdog arms), so a device node named on
# the command line, and a link to one in a scanned folder, are passed over unopened. The node
# is a block device over a loop device that holds a RAR archive, which an open and a read would
# judge one; where no loop device can be had, a character device (/dev/zero's numbers).
devices=$work/devices
{ rar; head -c 8192 /dev/zero; } >"$work/loop.img"
loop=$(losetup -f --show "$work/loop.img" 2>/dev/null) || loop=
node() {  # node PATH: the device node
  if [ -n "$loop" ]; then
    mknod "$1" b "0x$(stat -c %t "$loop")" "0x$(stat -c %T "$loop")"
  else
    mknod "$1" c 1 5
  fi
}
device_nodes() {
  rm -rf "$devices" && mkdir -p "$devices" && node "$devices/disk"
  node disk.txt; ln -s "$devices/disk" link.txt; rar >after.txt
}
device_nodes_renamed() { mv after.txt after.rar; }
# opened_none WAY FOLDER: the way in, watched; fails when it opened a device node.
opened_none() {
  local way=$1 folder=$2 opened
  opened=$(case $way in
    names) "$helpers" opens "$folder" "$devices" -- timeout 30 "$dovrin" "$folder"/* 2>/dev/null ;;
    scan) "$helpers" opens "$folder" "$devices" -- env -u DISPLAY -u WAYLAND_DISPLAY \
            HOME="$work" XDG_CONFIG_HOME="$work/config" timeout 30 "$dovrin" <<<"$folder" 2>/dev/null ;;
  esac) || return 1
  if grep -qx -e disk.txt -e disk <<<"$opened"; then echo "opened a device node"; return 1; fi
}
devices_by_names() { opened_none names "$1"; }
devices_by_scan() { opened_none scan "$1"; }
run_case "device nodes${loop:+ (a loop device holding a RAR)}, by names: never opened" \
  device_nodes device_nodes_renamed devices_by_names
run_case "device nodes${loop:+ (a loop device holding a RAR)}, by scan: never opened" \
  device_nodes device_nodes_renamed devices_by_scan

echo "device nodes: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
