#!/usr/bin/env bash
# real_home.sh before|after LISTING [TREE...]: the real home, left as it was. Every test is given
# a home of its own in the build tree (tests/CMakeLists.txt); this looks at the one it would
# otherwise have written to: $HOME as ctest was started with it, and the account's home. It
# lists every entry there, with its kind, inode and change time (which a write, a rename into
# place and a change of mode all move), "before" the first test and again "after" the last.
#
# A change at a place where a program of the suite keeps its files in a home (Wine, GTK and its
# settings, fontconfig, Dovrin's own setting, what an install into ~/.local puts there) fails.
# A change anywhere else is listed and passes, since the user's other programs write to their
# home while the tests run; with DOVRIN_HOME_STRICT=1 it fails too, for a home that nothing else
# uses (scripts/clean-room sets it). TREEs (the source and build trees, should they lie in the
# home) and $TMPDIR are not looked at.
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

# Where the suite's programs keep files below a home, were they to write to the real one.
places=(
  .wine .cache/wine .local/share/wineprefixes .local/share/applications .local/share/mime
  .local/share/desktop-directories .local/share/icons .config/menus
  .config/gtk-3.0 .config/glib-2.0 .config/dconf .cache/dconf .local/share/recently-used.xbel
  .local/share/gvfs-metadata .cache/fontconfig .fontconfig .cache/mesa_shader_cache .Xauthority
  .dbus .config/ImageMagick .cache/debuginfod_client .cmake .lintianrc .config/lintian
  .config/Halvord .config/user-dirs.dirs Downloads
  .local/bin/dovrin .local/share/man/man1/dovrin.1.gz .local/share/kio .local/share/nautilus
  .local/share/doc/dovrin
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

case $action in
  before)
    list >"$listing" && echo "the real home, listed: ${homes[*]} ($(tr -cd '\0' <"$listing" | wc -c) entries)"
    exit ;;
  after) ;;
  *) echo "usage: $0 before|after LISTING [TREE...]"; exit 2 ;;
esac
[ -f "$listing" ] || { echo "FAILED: no listing from before the tests: $listing"; exit 1; }

counted=0 others=0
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
