#!/usr/bin/env bash
# The committed table of the formats built on the four types, on gzip and on tar is what
# scripts/mime-containers makes of the shared MIME database installed here; skipped where
# none is. A database that has learnt formats since fails it: the table is then made again.
# Usage: mime_containers.sh SOURCE-TREE
set -u
tree=$(realpath "$1")
source "$(dirname "$(realpath "$0")")/files.sh"
database=/usr/share/mime/packages/freedesktop.org.xml
if [ ! -f "$database" ]; then
  echo "skipped: no shared MIME database ($database): scripts/install-deps native installs it"
  exit 77
fi
made=$(python3 "$tree/scripts/mime-containers" "$database")
expect "the script ran" 0 $?
expect "src/repair/mime_containers.h is what scripts/mime-containers makes (run it to make the table again)" \
  "$made" "$(cat "$tree/src/repair/mime_containers.h")"
# What the table is for is there: formats the database builds on ZIP, gzip and RAR.
for word in docx odt epub; do
  check "the ZIP formats hold $word" grep -qE "\"([a-z0-9 ]+ )?$word[ \"]" <<<"$made"
done
summary "shared MIME containers"
