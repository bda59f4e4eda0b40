#!/usr/bin/env bash
# Checks the message catalogues against the sources: the template po/dovrin.pot holds exactly
# the texts the sources mark, each translation is well formed (its placeholders those of its
# English), and none translates a text the sources no longer have, which would be lost
# without a word. Then that everything the native program says goes through its catalogue,
# a translation's placeholders in the translation's own order.
# Usage: catalogues.sh SOURCE-DIR PROGRAM XGETTEXT [OPTION...] [SOURCE...], the template's own
# command without its output.
set -u
source_dir=$1 dovrin=$(realpath "$2")
shift 2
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

# ---- Every text through the catalogue ----
# The program in a folder of its own with a catalogue beside it, as in its build tree, that
# translates each text of the template into itself with "JA:" before each line, and puts the
# names of a rename the other way round.
mkdir -p "$work/program/locale/ja/LC_MESSAGES" "$work/locales" "$work/home" "$work/files"
cp "$dovrin" "$work/program/dovrin"
msginit --no-translator --locale=en -i "$work/fresh.pot" -o "$work/identity.po" 2>/dev/null
msgfilter --keep-header -i "$work/identity.po" -o "$work/marked.po" \
  sed -e 's/^/JA:/' -e 's/%s -> %s: %s\(.*\)%s/%2$s <- %1$s: %3$s\1%4$s/' \
  -e 's/%s -> %s: %s/%2$s <- %1$s: %3$s/' -e 's/%s -> %s$/%2$s <- %1$s/'
check "the marked catalogue is made" \
  msgfmt --check -o "$work/program/locale/ja/LC_MESSAGES/dovrin.mo" "$work/marked.po"
check "a ja_JP.UTF-8 locale could be made" make_locale "$work/locales" ja_JP.UTF-8 UTF-8
run() {  # run ARGUMENT...: the program under the marked catalogue
  (cd "$work/files" && env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home" \
    LOCPATH="$work/locales" LC_ALL=ja_JP.UTF-8 timeout 20 "$work/program/dovrin" "$@")
}
said() { run "$@" 2>&1; }  # what it says on both outputs
rar >"$work/files/a.txt"; zip >"$work/files/b.txt"; : >"$work/files/b.zip"
expect "--help" "JA:Usage: dovrin [-anv] [--folder DIR | [--] FILE...]" "$(said --help | head -n 1)"
expect "a wrong option" \
  "JA:dovrin: JA:unknown option '-x'; usage: dovrin [-anv] [--folder DIR | [--] FILE...]" \
  "$(said -x)"
expect "-v: a rename" "JA:renamed '$work/files/a.rar' <- '$work/files/a.txt'" "$(said -v a.txt)"
check "-v: a refused rename, with its reason" grep -qx \
  "JA:dovrin: cannot rename '$work/files/b.zip' <- '$work/files/b.txt': ..*" <<<"$(said -v b.txt)"
check "a failed write, with its reason" \
  grep -qx "JA:dovrin: write error: ..*" <<<"$(run --help 2>&1 >/dev/full)"
title='JA:The folder of the files whose extensions are to be fixed'
expect "the terminal question: its title, and a wrong folder" \
  "$title"$'\n'"[$work/home/] JA:not a folder: /no/such"$'\n'"$title"$'\n'"[$work/home/] " \
  "$(said <<<'/no/such')"

summary "catalogues"
