#!/usr/bin/env bash
# The native program's options on real files: what -v and -n print, byte for byte, and what
# they rename; --folder, --help, --version, "--", and misuses, which touch nothing.
# Usage: options.sh path/to/dovrin VERSION [as-root NO-NOREPLACE-SHIM]: with as-root, the cases
# only root can set up, and those alone
set -u
dovrin=$(realpath "$1")
version=$2 section=${3:-} shim=${4:+$(realpath "$4")}
source "$(dirname "$(realpath "$0")")/files.sh"
work=$(mktemp -d)
# A folder the test made unwritable is made writable again first, as its owner may.
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8 HOME=$work/home XDG_CONFIG_HOME=$work/config
unset LANGUAGE  # it would choose the language of messages over LC_ALL
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
latepath=$XDG_CONFIG_HOME/Halvord/Dovrin/latepath

# Every entry of a folder with a digest of each file's bytes, sorted: what a run may change.
state() {
  (cd "$1" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | while IFS= read -r f; do
    if [ -f "$f" ]; then echo "$f $(md5sum <"$f" | cut -c1-8)"; else echo "$f"; fi
  done)
}
# run ARGS...: the program's standard output, standard error and exit code, in out, err, code.
run() {
  timeout 20 "$dovrin" "$@" >"$work/out" 2>"$work/err" </dev/null
  code=$?
  out=$(cat "$work/out") err=$(cat "$work/err")
}
sorted() { LC_ALL=C sort <<<"$1"; }
fresh() {
  chmod -R u+rwx "$work/case" 2>/dev/null
  rm -rf "$work/case" && mkdir "$work/case" && cd "$work/case" || exit 1
}

# foresees TITLE ARGS...: -n on the folder as it is, then -v on it: the same lines, in the same
# order, on standard output and on standard error, and nothing renamed by -n.
entries() { find . -mindepth 1 -printf '%P %i\n' | LC_ALL=C sort; }  # each name and its file
foresees() {
  local title=$1 before n_out n_err
  shift
  before=$(entries)
  run -n "$@"
  n_out=$out n_err=$err
  expect "$title: -n renames nothing" "$before" "$(entries)"
  run -v "$@"
  expect "$title: -n prints the renames -v makes" "$out" "$n_out"
  expect "$title: -n tells the refusals -v meets" "$err" "$n_err"
}
# What the system refuses for reasons of its own, as only root can set them up: a sticky
# folder another user renames in, an immutable file, a file that is a mount point. -n foresees
# each refusal, as mv meets it. A test of its own (as-root), which an ordinary user skips.
if [ "$section" = as-root ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped, needs root: a sticky folder of another user, chattr +i, a bind mount"
    exit 77
  fi
  chmod 755 "$work"
  cp "$dovrin" "$work/dovrin-copy" && chmod 755 "$work/dovrin-copy"
  fresh
  mkdir shared && chmod 1777 shared && rar >shared/theirs.txt && chmod 644 shared/theirs.txt
  chown root:root shared shared/theirs.txt
  for option in -n -v; do
    output=$(cd shared && setpriv --reuid=65534 --regid=65534 --clear-groups timeout 20 \
      "$work/dovrin-copy" "$option" --folder . 2>&1)
    expect "$option: a sticky folder, another's file" \
      "dovrin: cannot rename 'theirs.txt' -> 'theirs.rar': Operation not permitted" "$output"
  done
  expect "a sticky folder: nothing renamed" "theirs.txt " "$(names shared)"
  fresh
  rar >fixed.txt && zip >free.txt
  if chattr +i fixed.txt 2>/dev/null; then
    foresees "an immutable file" --folder .
    expect "an immutable file: only the other renamed" "fixed.txt free.zip " "$(names .)"
    chattr -i fixed.txt
  else
    echo "SKIPPED: an immutable file (this file system takes no chattr +i)"
  fi
  fresh
  rar >mounted.txt && rar >source.dat
  if mount --bind source.dat mounted.txt 2>/dev/null; then
    foresees "a file that is a mount point" mounted.txt
    expect "a mount point: -v refused it" \
      "dovrin: cannot rename '$PWD/mounted.txt' -> '$PWD/mounted.rar': Device or resource busy" "$err"
    umount mounted.txt
  else
    echo "SKIPPED: a file that is a mount point (no bind mount here)"
  fi
  # A read-only mount: the kernel says so before it looks whether the new name is taken.
  fresh
  mkdir ro && rar >ro/a.txt && echo taken >ro/a.rar && rar >ro/b.txt
  if mount --bind ro ro 2>/dev/null && mount -o remount,bind,ro ro 2>/dev/null; then
    foresees "a read-only mount" --folder ro
    expect "a read-only mount: -v refused it" \
      "dovrin: cannot rename 'a.txt' -> 'a.rar': Read-only file system
dovrin: cannot rename 'b.txt' -> 'b.rar': Read-only file system" "$(sorted "$err")"
    umount ro
  else
    echo "SKIPPED: a read-only mount (no bind mount here)"
  fi
  # A file mounted over a name: the kernel judges the entry the mount covers, not the file
  # mounted on it.
  fresh
  rar >covered.txt && rar >mounted.dat && chattr +i covered.txt 2>/dev/null &&
    if mount --bind mounted.dat covered.txt 2>/dev/null; then
      foresees "a file mounted over an immutable name" covered.txt
      expect "a file mounted over an immutable name: -v refused it" \
        "dovrin: cannot rename '$PWD/covered.txt' -> '$PWD/covered.rar': Operation not permitted" "$err"
      umount covered.txt
    else
      echo "SKIPPED: a file mounted over an immutable name (no bind mount here)"
    fi
  chattr -i covered.txt 2>/dev/null
  # A sticky folder is decided by CAP_FOWNER, not by who is root.
  fresh
  mkdir shared && chmod 1777 shared && rar >shared/theirs.txt && chmod 666 shared/theirs.txt
  chown 65534:65534 shared shared/theirs.txt && chmod 1777 shared
  for option in -n -v; do
    output=$(cd shared && setpriv --inh-caps=-fowner --bounding-set=-fowner timeout 20 \
      "$work/dovrin-copy" "$option" --folder . 2>&1)
    expect "$option: root without CAP_FOWNER, another's file in a sticky folder" \
      "dovrin: cannot rename 'theirs.txt' -> 'theirs.rar': Operation not permitted" "$output"
  done
  chown 0:0 shared shared/theirs.txt && chmod 1777 shared
  for option in -n -v; do
    output=$(cd shared && setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=+fowner \
      --ambient-caps=+fowner timeout 20 "$work/dovrin-copy" "$option" --folder . 2>&1)
    expect "$option: an ordinary user with CAP_FOWNER, another's file in a sticky folder" \
      "renamed 'theirs.txt' -> 'theirs.rar'" "$output"
  done
  # Where the file system cannot refuse to replace (the shim), a rename the system would refuse
  # leaves no second name: an append-only folder, and a sticky folder of another user's 0666
  # file, renamed as an ordinary user.
  cp "$shim" "$work/no-noreplace.so" && chmod 755 "$work/no-noreplace.so"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0  # the preloaded shim
  fresh
  mkdir appending && rar >appending/a.txt
  if chattr +a appending 2>/dev/null; then
    for option in -n -v; do
      output=$(LD_PRELOAD=$work/no-noreplace.so timeout 20 "$dovrin" "$option" --folder appending 2>&1)
      expect "$option, no RENAME_NOREPLACE: an append-only folder" \
        "dovrin: cannot rename 'a.txt' -> 'a.rar': Operation not permitted" "$output"
    done
    expect "an append-only folder: never a second name" "a.txt 1" "$(cd appending && stat -c '%n %h' *)"
    chattr -a appending
  else
    echo "SKIPPED: an append-only folder (this file system takes no chattr +a)"
  fi
  fresh
  mkdir shared && chmod 1777 shared && rar >shared/theirs.txt && chmod 666 shared/theirs.txt
  for option in -n -v; do
    output=$(cd shared && setpriv --reuid=65534 --regid=65534 --clear-groups env \
      LD_PRELOAD="$work/no-noreplace.so" timeout 20 "$work/dovrin-copy" "$option" --folder . 2>&1)
    expect "$option, no RENAME_NOREPLACE: a sticky folder, another's 0666 file" \
      "dovrin: cannot rename 'theirs.txt' -> 'theirs.rar': Operation not permitted" "$output"
  done
  expect "a sticky folder: never a second name" "theirs.txt 1" "$(cd shared && stat -c '%n %h' *)"
  summary "options, as root"
  exit
fi

# ---- Names quoted as mv -v quotes them ----
# One file a folder, renamed by the program with -v; then renamed back and again by mv -v
# (its messages in English, its character set the locale's):
# the two lines must be the same, by bare name (a folder run) and by full path (named), and
# each name must paste back into the shell as itself.
quoted_names=(
  plain.txt 'with space.txt' "it's.txt" $'new\nline.txt' $'tab\there.txt' $'\xff\xfe.bin'
  '-dash.txt' 'dollar$and`tick".txt' 'back\slash.txt' 'wild*card?.txt' '#hash' '~tilde.txt'
  'héllo wörld.txt' '日本語.txt' "it's é.txt" $'cut\xe6\x97.txt' $'\xc2\x85nel.txt'
  $'esc\x1b[0m.txt' $'del\x7f.txt' $'\a\b\f\v\r.txt'
)
# pastes_back LINE FROM TO: the line's two names, as the shell reads them, are FROM and TO.
# (No name here holds " -> ".)
pastes_back() {
  local names=${1#renamed } from to
  eval "from=${names%% -> *} to=${names#* -> }"
  [ "$from" == "$2" ] && [ "$to" == "$3" ]
}
check_quoting() {  # check_quoting LOCALE NAME...
  local locale=$1 name dir=$work/quoted new line reference
  shift
  for name in "$@"; do
    rm -rf "$dir" && mkdir "$dir" && rar >"$dir/$name"
    line=$(LC_ALL='' LANG=C LC_CTYPE=$locale timeout 20 "$dovrin" -v --folder "$dir")
    new=$(cd "$dir" && printf '%s' *)
    mv -- "$dir/$new" "$dir/$name"
    reference=$(cd "$dir" && LC_ALL='' LANG=C LC_CTYPE=$locale mv -v -- "$name" "$new")
    expect "$locale: a folder run names $(printf %q "$name") as mv -v does" "$reference" "$line"
    pastes_back "$line" "$name" "$new"
    expect "$locale: $(printf %q "$name") pastes back" 0 $?
    mv -- "$dir/$new" "$dir/$name"
    line=$(LC_ALL='' LANG=C LC_CTYPE=$locale timeout 20 "$dovrin" -v -- "$dir/$name")
    mv -- "$dir/$new" "$dir/$name"
    reference=$(LC_ALL='' LANG=C LC_CTYPE=$locale mv -v -- "$dir/$name" "$dir/$new")
    expect "$locale: a named file's path $(printf %q "$name") as mv -v has it" "$reference" "$line"
  done
}
check_quoting C.UTF-8 "${quoted_names[@]}"
check_quoting C "${quoted_names[@]}"
# Under Shift JIS, 表 is 0x95 0x5C: its second byte is a backslash and stays part of it.
locales=$work/locales
mkdir -p "$locales"
if localedef --no-warnings=ascii -f SHIFT_JIS -i ja_JP "$locales/ja_JP.SJIS" 2>/dev/null; then
  LOCPATH=$locales check_quoting ja_JP.SJIS $'\x95\x5c.txt' $'\x82\xa0 \xff.txt'
else
  expect "a Shift JIS locale could be made" made "not made"
fi

# Where mv 9.1 (gnulib's quoting) carries the open $'...' of one pass into the next, it prints
# '''it'\''s'$'\n' with a stray pair of quotes; the program gives the form without it.
fresh
rar >$'it\'s\n'
run -v --folder .
expect "a quote, and a control byte last" "renamed 'it'\\''s'\$'\\n' -> 'it'\\''s'\$'\\n''.rar'" "$out"
pastes_back "$out" $'it\'s\n' $'it\'s\n.rar'
expect "a quote, and a control byte last: pastes back" 0 $?

# ---- -v and -n, line for line ----
# The folder both options are tried on, each on a copy of its own.
downloads() {
  rar >foo.txt; zip >'with space.txt'; mp3 >$'new\nline'; lzh >$'\xff\xfe.dat'
  zip >b.txt; printf precious >b.zip; printf 'just text' >notes.txt; rar >.hidden.txt
  mkdir sub; rar >sub/inner.txt
}
renamed_lines="renamed ''\$'\\377\\376''.dat' -> ''\$'\\377\\376''.lzh'
renamed 'foo.txt' -> 'foo.rar'
renamed 'new'\$'\\n''line' -> 'new'\$'\\n''line.mp3'
renamed 'with space.txt' -> 'with space.zip'"
refused_lines="dovrin: cannot rename 'b.txt' -> 'b.zip': File exists"
renamed_by_hand() {
  mkdir "$work/by-hand" && (cd "$work/by-hand" && downloads &&
    mv foo.txt foo.rar && mv 'with space.txt' 'with space.zip' &&
    mv $'new\nline' $'new\nline.mp3' && mv $'\xff\xfe.dat' $'\xff\xfe.lzh' && state .)
  rm -rf "$work/by-hand"
}
fresh; downloads
before=$(state .)
run -n --folder .
expect "-n: nothing renamed" "$before" "$(state .)"
expect "-n: the renames it would make" "$renamed_lines" "$(sorted "$out")"
expect "-n: the rename it would be refused" "$refused_lines" "$err"
expect "-n: exit code" 0 "$code"
fresh; downloads
run -v --folder .
expect "-v: each rename" "$renamed_lines" "$(sorted "$out")"
expect "-v: the refused one" "$refused_lines" "$err"
expect "-v: exit code" 0 "$code"
after=$(state .)
expect "-v: what it renamed" "$(renamed_by_hand)" "$after"
fresh; downloads
run --folder .
expect "no option: silent, even for a refusal" "" "$out$err"
expect "no option: the same renames as -v" "$after" "$(state .)"

# Named files are shown by the path the program works on; options may follow the files.
fresh
rar >foo.txt; zip >'with space.txt'
run ./foo.txt 'with space.txt' -v
expect "-v after the files, full paths" "renamed '$PWD/foo.txt' -> '$PWD/foo.rar'
renamed '$PWD/with space.txt' -> '$PWD/with space.zip'" "$out"

# ---- -n foresees the run ----
# A name an earlier rename frees is free for a later one; a name it takes is taken.
fresh; rar >b.zip; zip >b.txt
foresees "extensions swapped, named" b.zip b.txt
expect "extensions swapped: both renamed" "b.rar b.zip " "$(names .)"
fresh; rar >b.zip; zip >b.txt
foresees "extensions swapped, in a folder" --folder .
fresh; rar >a.txt; rar >a.zip
foresees "the same new name twice" a.txt a.zip
expect "the same new name twice: the first takes it" "a.rar a.zip " "$(names .)"
# A file named twice is renamed once; the second time it is no longer there.
fresh; rar >x.txt; zip >y.dat
foresees "a file named twice" x.txt y.dat x.txt ./x.txt
# Links named with the files they lead to: l.txt leads to a.txt, which the run renames first,
# and m.txt to c.zip, which the run makes.
fresh; rar >a.txt; ln -s a.txt l.txt; zip >c.txt; ln -s c.zip m.txt
foresees "links in one command line" a.txt l.txt c.txt m.txt
expect "links in one command line: what the run renamed" "a.rar c.zip l.txt m.zip " "$(names .)"
fresh; mkdir sub; rar >sub/a.txt; ln -s sub/a.txt l.txt; ln -s l.txt ll.txt; ln -s sub/a.rar n.txt
foresees "links to links, through a folder" sub/a.txt ll.txt n.txt l.txt
# A pattern given again stands for a file the run has not renamed yet, whatever order the
# file system lists the new names in.
fresh; for q in 1 2 3 4; do rar >"q$q.txt"; done
foresees "a pattern given three times" 'q*' 'q*' 'q*'
expect "a pattern given three times: three renamed" 3 "$(find . -name 'q*.rar' | wc -l)"
fresh; rar >qa.txt; zip >qb.txt; rar >'q?.dat'
foresees "a pattern after the names it matches" qa.txt 'q?.txt' 'q?.txt' 'q?.dat' 'q?.dat'
# An account of more renames than its first table holds: each name freed is taken again.
fresh
for ((i = 0; i < 2500; i++)); do rar >"s$i.zip"; zip >"s$i.txt"; done
foresees "2,500 swapped extensions, named" $(for ((i = 0; i < 2500; i++)); do echo "s$i.zip s$i.txt"; done)
# What the run passes over is told: here the current folder is deeper than a path is held
# (70 folders of 250 bytes, 17.5 KiB).
fresh
deep=$(printf 'e%.0s' $(seq 250))
(for level in $(seq 70); do mkdir "$deep" && cd "$deep" || exit; done
 rar >deep.txt
 for option in -n -v; do
   output=$(timeout 20 "$dovrin" "$option" deep.txt 2>&1)
   expect "$option: a file deeper than a path is held is told" \
     "dovrin: cannot rename 'deep.txt': File name too long" "$output"
 done)
rm -rf "$work/case/$deep"

# Folders of random names and contents, where names collide and extensions swap.
stems=(a b c ab x) extensions=(txt rar zip lzh mp3 dat r01 "")
random_folder() {
  local count=$((RANDOM % 12 + 2)) i name
  for ((i = 0; i < count; i++)); do
    name=${stems[RANDOM % ${#stems[@]}]}
    extension=${extensions[RANDOM % ${#extensions[@]}]}
    [ -n "$extension" ] && name=$name.$extension
    case $((RANDOM % 5)) in
      0) rar ;; 1) zip ;; 2) lzh ;; 3) mp3 ;; 4) printf 'plain text, of no type at all here\n' ;;
    esac >"$name"
  done
}
RANDOM=2026
for round in $(seq 150); do
  fresh; random_folder
  listing=$(printf '%s ' *)
  cp -a . "$work/copy"
  foresees "random folder $round ($listing), in a folder" --folder .
  rm -rf "$work/case" && mv "$work/copy" "$work/case" && cd "$work/case"
  foresees "random folder $round ($listing), each named twice" * *
done

# A folder that may not be written, as an ordinary user: -n foresees the refusal -v meets.
chmod 755 "$work"
cp "$dovrin" "$work/dovrin-copy" && chmod 755 "$work/dovrin-copy"
fresh
mkdir shut && rar >shut/inside.txt && to_user shut && chmod 555 shut
for option in -n -v; do
  output=$(as_user timeout 20 "$work/dovrin-copy" "$option" --folder shut 2>&1)
  expect "$option as an ordinary user in a folder it may not write" \
    "dovrin: cannot rename 'inside.txt' -> 'inside.rar': Permission denied" "$output"
done
expect "as an ordinary user: nothing renamed" "inside.txt " "$(names shut)"

# ---- --folder ----
# A relative folder, bare names, no question, and the stored folder left as it was.
fresh
mkdir -p dl/sub && rar >dl/a.txt && rar >dl/.hidden.txt && rar >dl/sub/inner.txt
run -v --folder dl
expect "--folder: bare names" "renamed 'a.txt' -> 'a.rar'" "$out"
expect "--folder: no question" "" "$err"
expect "--folder: hidden files and subfolders left" ".hidden.txt a.rar sub sub/inner.txt " \
  "$(names dl)"
expect "--folder: nothing stored" "no" "$([ -e "$XDG_CONFIG_HOME/Halvord" ] && echo yes || echo no)"
mkdir -p "$(dirname "$latepath")" && printf '/stored/' >"$latepath"
zip >dl/b.txt
run --folder="$PWD/dl/"
expect "--folder=DIR, absolute" ".hidden.txt a.rar b.zip sub sub/inner.txt " "$(names dl)"
expect "--folder: the stored folder untouched" "/stored/" "$(cat "$latepath")"

# A folder that cannot be scanned is an error, said the same with every option: one line on
# standard error, exit code 1, nothing touched. Missing, not a folder, too deep for a call
# (its absolute path longer than PATH_MAX), and, as an ordinary user, a folder that may not
# be entered and one that may not be listed.
fresh
printf 'not a folder' >a-file && rar >a-file.txt
deep=$PWD$(printf '/%0250d' $(seq 20))  # 5 KiB
mkdir -p "$deep"
chmod 755 "$work" && mkdir -p closed unlisted && rar >closed/a.txt && rar >unlisted/a.txt
to_user closed unlisted && chmod 000 closed && chmod 300 unlisted
cp "$dovrin" "$work/dovrin-copy" && chmod 755 "$work/dovrin-copy"
before=$(state .)
unscannable=(
  "no-such-folder|No such file or directory|"
  "$PWD/no-such-folder|No such file or directory|"
  "a-file|Not a directory|"
  "a-file.txt/|Not a directory|"
  "$deep|File name too long|"
  "closed|Permission denied|as_user"
  "unlisted|Permission denied|as_user"
)
for row in "${unscannable[@]}"; do
  IFS='|' read -r folder reason runner <<<"$row"
  for options in "" -v -n -nv -anv; do
    $runner timeout 20 "$work/dovrin-copy" $options --folder "$folder" >"$work/out" 2>"$work/err" </dev/null
    code=$?
    expect "${options:-no option}, --folder ${folder:0:40}: exit code 1, nothing printed"       "1 " "$code $(cat "$work/out")"
    expect "${options:-no option}, --folder ${folder:0:40}: said"       "dovrin: cannot scan '$folder': $reason" "$(cat "$work/err")"
  done
done
chmod 700 closed unlisted
expect "folders that cannot be scanned: nothing touched" "$before" "$(state .)"

# ---- The folder run asked on the terminal ----
# -n asks, shows and stores nothing; -v asks, renames, shows and stores.
fresh
mkdir dl && rar >dl/a.txt
rm -rf "$XDG_CONFIG_HOME/Halvord"
output=$(printf '%s\n' "$PWD/dl" | timeout 20 "$dovrin" -n 2>/dev/null)
expect "asked, -n: what it would do" "renamed 'a.txt' -> 'a.rar'" "$output"
expect "asked, -n: nothing renamed" "a.txt " "$(names dl)"
expect "asked, -n: nothing stored" "no" "$([ -e "$latepath" ] && echo yes || echo no)"
output=$(printf '%s\n' "$PWD/dl" | timeout 20 "$dovrin" -v 2>/dev/null)
expect "asked, -v: what it did" "renamed 'a.txt' -> 'a.rar'" "$output"
expect "asked, -v: renamed" "a.rar " "$(names dl)"
expect "asked, -v: stored" "$PWD/dl/" "$(cat "$latepath" 2>/dev/null)"
# A folder chosen that cannot be scanned, as an ordinary user: said, exit code 1.
chmod 755 "$work" && mkdir closed && rar >closed/a.txt && to_user closed && chmod 000 closed
for options in "" -n -v; do
  printf '%s\n' "$PWD/closed" | as_user timeout 20 "$work/dovrin-copy" $options \
    >"$work/out" 2>"$work/err"
  expect "asked${options:+, $options}: a folder that may not be entered: exit code" 1 $?
  expect "asked${options:+, $options}: a folder that may not be entered: said" \
    "dovrin: cannot scan '$PWD/closed/': Permission denied" \
    "$(tail -n 1 "$work/err" | sed 's/^\[[^]]*\] //')"  # after the question's prompt
done
chmod 700 closed
expect "asked: a folder that may not be entered: nothing renamed" "a.txt " "$(names closed)"

# ---- "--", "-" and misuses ----
fresh
rar >-file.txt; rar >-; zip >plain.txt
before=$(state .)
usage="usage: dovrin [-anv] [--folder DIR | [--] FILE...]"
misuse() {  # misuse TITLE MESSAGE ARGS...: exit code 2, one line on standard error, nothing done
  local title=$1 message=$2
  shift 2
  run "$@"
  expect "$title: exit code" 2 "$code"
  expect "$title: message" "dovrin: $message; $usage" "$out$err"
  expect "$title: nothing touched" "$before" "$(state .)"
}
misuse "a name with a dash, before --" "unknown option '-file.txt'" plain.txt -file.txt
misuse "an unknown option after a file" "unknown option '--bogus'" -v plain.txt --bogus
misuse "an unknown short option among known ones" "unknown option '-nvx'" -nvx plain.txt
misuse "an unknown option holding a line feed" "unknown option '-'\$'\\n'" $'-\n'
misuse "--folder without its folder" "--folder needs a folder" plain.txt --folder
misuse "--folder with a file" "--folder and a file argument together: 'plain.txt'" \
  --folder . plain.txt
misuse "--folder twice" "--folder given twice" --folder . --folder .
run -v -- -file.txt -
expect "--: names with a dash" "renamed '$PWD/-file.txt' -> '$PWD/-file.rar'
renamed '$PWD/-' -> '$PWD/-.rar'" "$out"

# ---- --help and --version ----
for option in -h --help "-vh" "--help --bogus"; do
  run $option
  expect "$option: exit code and standard error" "0 " "$code $err"
  expect "$option: the usage first, as a misuse shows it" "U${usage#u}" "$(head -n 1 <<<"$out")"
  for explained in '-a, --all-types' '-n, --no-act' '-v, --verbose' '    --folder DIR' '-h, --help' '-V, --version'; do
    grep -qE -- "^  $explained  +[a-z]" <<<"$out"
    expect "$option: $explained explained" 0 $?
  done
done
for option in -V --version "-V --help"; do
  run $option
  expect "$option" "0 dovrin $version " "$code $out $err"
done

# ---- Under a small limit of address space ----
# What a run keeps of its renames takes memory only as it grows, so that a run starts and
# renames under a limit a small system or a careful user sets. (A sanitizer's own shadow
# memory needs more than such a limit gives: those builds leave these cases out.)
if ! ldd "$dovrin" 2>/dev/null | grep -qE 'lib(a|t)san'; then
  limited() { (ulimit -v 100000 && timeout 20 "$dovrin" "$@" >"$work/out" 2>"$work/err" </dev/null); code=$?; out=$(cat "$work/out") err=$(cat "$work/err"); }
  limited -V
  expect "-V under ulimit -v 100000" "0 dovrin $version " "$code $out $err"
  fresh
  rar >a.txt && zip >b.txt
  limited -n -- a.txt b.txt
  expect "-n under ulimit -v 100000" "0 renamed '$PWD/a.txt' -> '$PWD/a.rar'
renamed '$PWD/b.txt' -> '$PWD/b.zip' " "$code $out $err"
  limited -v --folder .
  expect "-v --folder under ulimit -v 100000" "0 renamed 'a.txt' -> 'a.rar'
renamed 'b.txt' -> 'b.zip' " "$code $(sorted "$out") $err"
  expect "-v --folder under ulimit -v 100000: renamed" "a.rar b.zip " "$(names .)"
fi

# ---- What cannot be written ----
fresh
rar >a.txt
timeout 20 "$dovrin" -v a.txt >/dev/full 2>"$work/err"
expect "-v to a full device: exit code" 1 $?
expect "-v to a full device: said" "dovrin: write error: No space left on device" "$(cat "$work/err")"
expect "-v to a full device: renamed all the same" "a.rar " "$(names .)"
timeout 20 "$dovrin" --help >/dev/full 2>/dev/null
expect "--help to a full device: exit code" 1 $?
timeout 20 "$dovrin" a.rar >/dev/full
expect "a silent run writes nothing, so a full device is no fault" 0 $?
# Into a pipe whose reader has gone: every file is renamed still, and the run says why it
# could not tell them.
fresh
for n in 1 2 3 4 5 6 7 8; do rar >"p$n.txt"; done
python3 -c 'import os, subprocess, sys
reader, writer = os.pipe()
os.close(reader)
sys.exit(subprocess.call(sys.argv[1:], stdout=writer))' timeout 20 "$dovrin" -v ./p*.txt 2>"$work/err"
expect "-v into a pipe closed early: exit code" 1 $?
expect "-v into a pipe closed early: said" "dovrin: write error: Broken pipe" "$(cat "$work/err")"
expect "-v into a pipe closed early: renamed all the same" \
  "p1.rar p2.rar p3.rar p4.rar p5.rar p6.rar p7.rar p8.rar " "$(names .)"

summary "options"
