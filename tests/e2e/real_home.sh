#!/usr/bin/env bash
# real_home.sh before|after LISTING [TREE...]: the real home, left as it was. Every test is given
# a home of its own in the build tree (tests/CMakeLists.txt); this looks at the one it would
# otherwise have written to: $HOME as ctest was started with it, and the account's home,
# "before" the first test and again "after" the last.
#
# Sealed (tests/support/sealed-home, which scripts/test-all uses where it runs as root), a home
# is an overlay that keeps every write apart: what is there "after" is what the suite's own
# programs wrote, and each entry fails, whatever the account's other programs write to the real
# home meanwhile. "before" shows that the seal holds: a write through the home lands apart, is
# counted as a change, and is taken back.
#
# Unsealed, it lists every entry of the home, with its kind, inode and change time (which a
# write, a rename into place and a change of mode all move), and compares. A change at a place
# where only the suite's programs keep files (Wine, Dovrin's own setting, what an install into
# ~/.local puts there) fails. A change anywhere else, the places every desktop program shares
# (GTK's and GLib's settings, dconf, fontconfig, recent files) among them, is listed and passes,
# since the user's other programs write there while the tests run; with DOVRIN_HOME_STRICT=1 it
# fails too, for a home that nothing else uses (scripts/clean-room sets it). TREEs (the source
# and build trees, should they lie in the home) and $TMPDIR are not looked at.
set -u
action=$1 listing=$2
shift 2
export LC_ALL=C

homes=()
for home in "${HOME:-}" "$(getent passwd "$(id -u)" | cut -d: -f6)"; do
  [ -n "$home" ] && [ -d "$home" ] || continue
  home=$(realpath "$home")
  [[ " ${homes[*]} " == *" $home "* ]] || homes+=("$home")
done
[ ${#homes[@]} -gt 0 ] || { echo "FAILED: no home to look at"; exit 1; }
skipped=()
for tree in "$@" "${TMPDIR:-/tmp}"; do
  [ -e "$tree" ] && skipped+=(-path "$(realpath "$tree")" -o)
done

# Each entry: its path, a tab, its kind, inode and change time; NUL after each, sorted by path.
list() {
  local home
  for home in "${homes[@]}"; do
    find "$home" -xdev \( "${skipped[@]}" -false \) -prune -o -printf '%p\t%y %i %C@\0' 2>/dev/null
  done | sort -z
}

# Where only the suite's programs would keep files below a home, were they to write to the real
# one. (The places every desktop program shares count only when sealed, or strict.)
places=(
  .wine .cache/wine .local/share/wineprefixes .local/share/applications/wine .config/Halvord
  .local/bin/dovrin .local/share/man/man1/dovrin.1.gz .local/share/doc/dovrin
  .local/share/applications/dovrin.desktop .local/share/icons/hicolor/32x32/apps/dovrin.png
  .local/share/locale/ja/LC_MESSAGES/dovrin.mo .local/share/kio/servicemenus/dovrin-repair-files.desktop
  .local/share/kio/servicemenus/dovrin-repair-folder.desktop
  ".local/share/nautilus/scripts/Repair extensions"
)
suites() {  # suites PATH: whether PATH is at or below one of the places, in one of the homes
  local home place
  for home in "${homes[@]}"; do
    for place in "${places[@]}"; do
      [[ $1 == "$home/$place" || $1 == "$home/$place/"* ]] && return 0
    done
  done
  return 1
}

# Sealed homes: each a line "HOME<tab>WRITES<tab>REAL" (tests/support/sealed-home).
sealed=()
if [ -n "${DOVRIN_SEALED_HOME:-}" ] && [ -f "$DOVRIN_SEALED_HOME/homes" ]; then
  while IFS=$'\t' read -r home writes real; do
    [[ " ${homes[*]} " == *" $home "* ]] && sealed+=("$home"$'\t'"$writes"$'\t'"$real")
  done <"$DOVRIN_SEALED_HOME/homes"
fi
unsealed=()
for home in "${homes[@]}"; do
  [[ "${sealed[*]}" == *"$home"$'\t'* ]] || unsealed+=("$home")
done

# written WRITES HOME REAL: what the suite wrote into HOME, each entry's path in the home (a
# removal is a whiteout there, and counts as well). A folder of the real home that is there only
# to hold what was written in it is no write of its own.
written() {
  (cd "$1" && find . -mindepth 1 -printf '%y %P\0') | sort -z | while IFS= read -r -d '' entry; do
    [ "${entry:0:1}" == d ] && [ -d "$3/${entry:2}" ] && continue
    printf '%s\0' "$2/${entry:2}"
  done
}

# The seal holds: a write through the home lands apart from the real home, and is counted.
proveSeal() {
  local home=$1 writes=$2 real=$3 probe=.dovrin-seal-probe.$$
  echo probe >"$home/$probe" || return 1
  local seen
  seen=$(written "$writes" "$home" "$real" | tr '\0' '\n')
  rm -f "$home/$probe"
  [ "$seen" == "$home/$probe" ] && [ ! -e "$real/$probe" ] &&
    [ -z "$(written "$writes" "$home" "$real" | tr -d '\0')" ]
}

case $action in
  before)
    for line in "${sealed[@]}"; do
      IFS=$'\t' read -r home writes real <<<"$line"
      proveSeal "$home" "$writes" "$real" || { echo "FAILED: the seal over $home does not hold"; exit 1; }
      echo "the real home, sealed: $home (what the suite writes there lands in $writes)"
    done
    homes=("${unsealed[@]}")
    [ ${#homes[@]} -eq 0 ] && { : >"$listing"; exit 0; }
    list >"$listing" && echo "the real home, listed: ${homes[*]} ($(tr -cd '\0' <"$listing" | wc -c) entries)"
    exit ;;
  after) ;;
  *) echo "usage: $0 before|after LISTING [TREE...]"; exit 2 ;;
esac

counted=0
for line in "${sealed[@]}"; do
  IFS=$'\t' read -r home writes real <<<"$line"
  while IFS= read -r -d '' path; do
    counted=$((counted + 1)); echo "FAILED: a program of the suite wrote into the real home: $path"
  done < <(written "$writes" "$home" "$real")
  echo "the real home, sealed: $home: looked at what the suite wrote there"
done
homes=("${unsealed[@]}")
if [ ${#homes[@]} -eq 0 ]; then
  [ $counted -eq 0 ]
  exit
fi
[ -f "$listing" ] || { echo "FAILED: no listing from before the tests: $listing"; exit 1; }

others=0
# The paths whose entry differs: in the listing before (gone or changed), after (new or
# changed), or in both (changed).
while IFS= read -r -d '' line; do
  path=${line%$'\t'*}
  if suites "$path" || [ "${DOVRIN_HOME_STRICT:-0}" == 1 ]; then
    counted=$((counted + 1)); echo "FAILED: the real home changed: $path"
  else
    others=$((others + 1)); echo "changed meanwhile, not where the suite's programs write: $path"
  fi
done < <(comm -z -3 "$listing" <(list) | sed -z 's/^\t//' | cut -z -f1 | sort -z -u)

strict=
[ "${DOVRIN_HOME_STRICT:-0}" == 1 ] && strict=", every change counted (DOVRIN_HOME_STRICT=1)"
echo "the real home, looked at again: ${homes[*]}: $counted changes that fail, $others" \
  "elsewhere$strict"
[ $counted -eq 0 ]
