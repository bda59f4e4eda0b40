# What the fault matrix's scripts share. Source it with the script's arguments, DOVRIN
# HELPERS [NO-NOREPLACE-SHIM]; it sets dovrin, helpers and shim to their full paths and work to
# a fresh folder removed at exit, and defines:
#   state FOLDER              every entry below FOLDER, for comparing two folders whole
#   run_case TITLE SETUP EXPECT RUN
#                             one case of the matrix (below)
#   nothing                   an EXPECT for a case that renames nothing
#   by_names FOLDER, by_scan FOLDER
#                             RUNs: every entry of FOLDER named, or the folder scanned
# and, from the end-to-end scripts' files.sh, rar, zip, as_user, to_user and the counts.
dovrin=$(realpath "$1") helpers=$(realpath "$2") shim=${3:+$(realpath "$3")}
work=$(mktemp -d)
chmod 755 "$work"
loop=  # a loop device to detach at exit
trap 'chmod -R u+rwx "$work" 2>/dev/null; [ -n "$loop" ] && losetup -d "$loop"; rm -rf "$work"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/../e2e/files.sh"

# Every entry below a folder: its name (quoted, so any byte shows), its kind, its mode, and its
# bytes' hash or its link's target. find works relative to each folder, so it also reaches
# entries whose paths are longer than PATH_MAX.
state() {
  (cd "$1" || exit
   declare -A hash=()
   while IFS= read -r -d '' digest && IFS= read -r -d '' name; do hash[$name]=$digest; done < <(
     find . -mindepth 1 -type f -execdir sh -c 'sha256sum <"$1" | cut -c1-16 | tr -d "\n"; printf "\0"' _ {} \; -printf '%P\0')
   find . -mindepth 1 -printf '%y %m %l\0%P\0' |
     while IFS= read -r -d '' kind && IFS= read -r -d '' name; do
       printf '%q %s %s\n' "$name" "$kind" "${hash[$name]:-}"
     done | LC_ALL=C sort)
}

# run_case TITLE SETUP EXPECT RUN: SETUP FOLDER builds the folder, EXPECT FOLDER renames by
# hand, RUN FOLDER runs the program (bounded by timeout). Passes when the two folders agree.
run_case() {
  local title=$1 setup=$2 expect=$3 run=$4
  local actual=$work/actual expected=$work/expected code
  chmod -R u+rwx "$actual" "$expected" 2>/dev/null
  rm -rf "$actual" "$expected" && mkdir -p "$actual" "$expected" && chmod 755 "$actual" "$expected"
  (cd "$actual" && $setup "$actual") && (cd "$expected" && $setup "$expected")
  (cd "$expected" && $expect "$expected")
  (cd "$actual" && $run "$actual"); code=$?
  local got want
  got=$(state "$actual") want=$(state "$expected")
  if [ "$got" == "$want" ] && [ "$code" == 0 ]; then
    passed=$((passed + 1)); echo "pass: $title"
  else
    failed=$((failed + 1))
    printf 'FAILED: %s (exit code %s)\n%s\n' "$title" "$code" "$(diff <(echo "$want") <(echo "$got"))"
  fi
}

nothing() { :; }
# The two ways in: every file named on the command line, and the folder scan.
by_names() { timeout 30 "$dovrin" "$1"/* "$1"/.[!.]* 2>/dev/null; }
by_scan() {
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" XDG_CONFIG_HOME="$work/config" \
    timeout 30 "$dovrin" <<<"$1" >/dev/null 2>&1
}
