#!/usr/bin/env bash
# Installs the native build into a fresh prefix and checks what lands there: the program, a
# valid launcher that hands dropped files to it, and its icon. Usage: install.sh BUILD-DIR
set -u
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
passed=0 failed=0
check() {
  local title=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $title"; fi
}

cmake --install "$build" --prefix "$prefix" >/dev/null
check "the program" test -x "$prefix/bin/dovrin"
desktop=$prefix/share/applications/dovrin.desktop
check "the launcher" test -f "$desktop"
check "the launcher is valid" desktop-file-validate "$desktop"
check "dropped files go to the program" grep -qx 'Exec=dovrin %F' "$desktop"
check "the icon" test "$(file -b "$prefix/share/icons/hicolor/32x32/apps/dovrin.png" | cut -d, -f1-2)" \
  == "PNG image data, 32 x 32"

echo "install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
