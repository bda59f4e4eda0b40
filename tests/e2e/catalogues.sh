#!/usr/bin/env bash
# Checks the message catalogues against the sources: the template po/dovrin.pot holds exactly
# the texts the sources mark, each translation is well formed (its placeholders those of its
# English), and none translates a text the sources no longer have, which would be lost
# without a word. Usage: catalogues.sh SOURCE-DIR XGETTEXT [OPTION...] [SOURCE...], the
# template's own command without its output.
set -u
source_dir=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$(realpath "$0")")/files.sh"
po=$source_dir/po
remedy="cmake --build --preset native --target dovrin_pot, then msgmerge --update po/LANGUAGE.po po/dovrin.pot"

(cd "$source_dir" && "$@" -o "$work/fresh.pot")
expect "xgettext: exit code" 0 $?
# msgcmp DEFINITIONS REFERENCE: every text of REFERENCE is in DEFINITIONS.
same_texts() { msgcmp --use-untranslated "$1" "$2" 2>&1 && msgcmp --use-untranslated "$2" "$1" 2>&1; }
if ! report=$(same_texts "$po/dovrin.pot" "$work/fresh.pot"); then
  printf '%s\n' "$report"
  check "po/dovrin.pot holds the texts the sources mark (remedy: $remedy)" false
else
  check "po/dovrin.pot holds the texts the sources mark" true
fi

for translation in "$po"/*.po; do
  language=$(basename "$translation" .po)
  check "$language: well formed, each placeholder its English's" \
    msgfmt --check -o /dev/null "$translation"
  if ! report=$(msgcmp --use-untranslated "$work/fresh.pot" "$translation" 2>&1); then
    printf '%s\n' "$report"
    check "$language: translates only texts the sources have (remedy: $remedy)" false
  else
    check "$language: translates only texts the sources have" true
  fi
done

summary "catalogues"
