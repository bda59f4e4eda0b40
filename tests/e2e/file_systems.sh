#!/usr/bin/env bash
# Renames on file systems that lack what ext4 has, through the tests' own FUSE file system
# (support/sharefs.c): one without rename flags (as NFS, CIFS, 9p and many FUSE file systems
# are), and one without links as well (as FAT and exFAT through FUSE are). On each, the run
# renames by the step the file system leaves it (sharefs logs every rename, link and unlink it
# is asked for), never replaces a name and never leaves one twice, and -n prints what -v does;
# SIGTERM and SIGKILL as the run enters each call of its step leave what they must (strace
# sends them), there and in the test's own folder.
# Without /dev/fuse, or one this user may not open, or without sharefs (no libfuse 3 at the
# build), it says so and is skipped.
# Usage: file_systems.sh DOVRIN SHAREFS
set -u
dovrin=$(realpath "$1") sharefs=${2:+$(realpath "$2" 2>/dev/null)}
source "$(dirname "$(realpath "$0")")/files.sh"
if [ ! -r /dev/fuse ] || [ ! -w /dev/fuse ] || [ -z "$sharefs" ] || [ ! -x "$sharefs" ]; then
  echo "skipped: needs /dev/fuse, open to this user, and sharefs (libfuse 3) to mount a FUSE" \
    "file system"
  exit 77
fi
# Other users reach the mount only by allow_other, which an ordinary user may not ask for where
# /etc/fuse.conf does not say user_allow_other (Debian's does not); only root's cases need it.
others=
[ "$(id -u)" -eq 0 ] && others=allow_other,
work=$(mktemp -d)
chmod 755 "$work"
mounted=
trap '[ -n "$mounted" ] && fusermount3 -u "$mounted"; chattr -a "$work"/back/* 2>/dev/null; rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8
cp "$dovrin" "$work/dovrin" && chmod 755 "$work/dovrin"

# mount KIND OPTION...: the folder back shown at mnt, with the log at log.
mount_share() {
  rm -rf "$work/back" "$work/mnt" "$work/log" && mkdir -p "$work/back" "$work/mnt"
  chmod 755 "$work/back"
  if ! "$sharefs" "$@" --log="$work/log" "$work/back" "$work/mnt" -o "${others}default_permissions"; then
    echo "FAILED: sharefs $* could not mount"
    exit 1
  fi
  mounted=$work/mnt
}
unmount_share() { fusermount3 -u "$mounted" && mounted=; }
# Each name below back with its count of links, and a digest of each file.
entries() {
  (cd "$work/back" && find . -mindepth 1 -printf '%P %n ' -exec sh -c \
    '[ -f "$1" ] && md5sum <"$1" | cut -c1-8 || echo -' _ {} \; | LC_ALL=C sort)
}
run() {
  timeout 30 "$@" >"$work/out" 2>"$work/err" </dev/null
  code=$?
  out=$(cat "$work/out") err=$(cat "$work/err")
}
downloads() {
  (cd "$work/mnt" && rar >a.txt && zip >b.dat && rar >c.txt && echo keep >c.rar &&
    rar >s.zip && zip >s.txt && ln -s a.txt l.txt && ln -s d.zip m.txt && zip >d.txt)
}

# signals TITLE STEP FOLDER BEHIND: SIGTERM and SIGKILL as a run in FOLDER enters each call of
# STEP that changes a name (strace sends them; signal_moments in files.sh says what each must
# leave), and what is left, as BEHIND, the folder FOLDER shows, has it.
signals() {
  local title=$1 step=$2 folder=$3 behind=$4 moment call signal wanted code
  if ! command -v strace >/dev/null; then
    echo "SKIPPED: $title, signals between the calls (no strace)"
    return
  fi
  while read -r call signal wanted; do
    mkdir "$folder/$call-$signal" && rar >"$folder/$call-$signal/a.txt"
    code=0
    signal_at "$call" "$signal" "$dovrin" -v "$folder/$call-$signal/a.txt" 2>/dev/null || code=$?
    expect "$title: SIG$signal as the run enters $call: it ends the run" \
      "$((128 + $(kill -l "$signal")))" "$code"
    expect "$title: SIG$signal as the run enters $call: what is left" "$wanted " \
      "$(names "$behind/$call-$signal" | sed -E 's/\.dovrin-[0-9a-f]{16}/.dovrin-ASIDE/')"
  done < <(signal_moments "$step")
}

# The step each kind leaves the run, as the log shows it for a.txt.
kinds=(
  "with rename flags and links||rename NOREPLACE a.txt a.rar: 0"
  "without rename flags|--no-rename-flags|rename NOREPLACE a.txt a.rar: EINVAL
link a.txt a.rar: 0
rename a.txt .dovrin-ASIDE: 0"
  "without rename flags or links|--no-rename-flags --no-links|rename NOREPLACE a.txt a.rar: EINVAL
link a.txt a.rar: EPERM
rename a.txt a.rar: 0"
  "without rename flags, links answered EIO (as rclone's mount)|--no-rename-flags --links-eio|rename NOREPLACE a.txt a.rar: EINVAL
link a.txt a.rar: EIO
rename a.txt a.rar: 0"
)
for kind in "${kinds[@]}"; do
  IFS='|' read -r title options steps <<<"$kind"
  steps=${kind#*|*|}
  # shellcheck disable=SC2086
  mount_share $options
  downloads
  before=$(entries)
  names=(a.txt l.txt b.dat c.txt s.zip s.txt d.txt m.txt)
  run "$dovrin" -n "${names[@]/#/$work/mnt/}"
  n_out=$out n_err=$err
  expect "$title: -n renames nothing" "$before" "$(entries)"
  : >"$work/log"
  run "$dovrin" -v "${names[@]/#/$work/mnt/}"
  expect "$title: -n prints the renames -v makes" "$out" "$n_out"
  expect "$title: -n tells the refusals -v meets" "$err" "$n_err"
  expect "$title: the refusal" \
    "dovrin: cannot rename '$work/mnt/c.txt' -> '$work/mnt/c.rar': File exists" "$err"
  expect "$title: what was renamed, each with one name" \
    "a.rar b.zip c.rar c.txt d.zip l.txt m.zip s.rar s.zip " "$(names "$work/back")"
  expect "$title: every file keeps one link" "" \
    "$(find "$work/back" -type f -links +1 -printf '%P ')"
  expect "$title: the step it renamed by" "$steps" \
    "$(grep -E ' a\.txt( |:)' "$work/log" | sed -E 's/\.dovrin-[0-9a-f]{16}/.dovrin-ASIDE/')"
  # The folder run as well, on the same kind.
  rm -rf "$work/mnt"/* && downloads
  run "$dovrin" -n --folder "$work/mnt"
  n_out=$out n_err=$err
  run "$dovrin" -v --folder "$work/mnt"
  expect "$title, a folder run: -n prints what -v does" "$(LC_ALL=C sort <<<"$out")" \
    "$(LC_ALL=C sort <<<"$n_out")"
  expect "$title, a folder run: -n tells the refusals -v meets" "$err" "$n_err"
  case $options in
    "") step=1 ;;
    --no-rename-flags) step=2 ;;
    *) step=3 ;;
  esac
  signals "$title" "$step" "$work/mnt" "$work/back"
  unmount_share
done
# And where the test's own folder is, with nothing between: renameat2 with RENAME_NOREPLACE,
# where the kernel's file system has it.
mkdir "$work/own"
if python3 -c 'import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
open(sys.argv[1] + "/p1", "w").close()
sys.exit(libc.renameat2(-100, (sys.argv[1] + "/p1").encode(), -100, (sys.argv[1] + "/p2").encode(), 1) != 0)' "$work/own"; then
  rm -f "$work/own"/*
  signals "the test's own folder ($(stat -f -c %T "$work/own"))" 1 "$work/own" "$work/own"
else
  echo "SKIPPED: signals in the test's own folder (its file system refuses RENAME_NOREPLACE)"
fi

# Another program renames a file of its own onto each old name right after its link, as the
# server sees it (sharefs's --intruders): each of its files keeps the name, none is lost, ours
# have the new names, and no name aside is left. By names, and by a folder run.
for how in names folder; do
  mount_share --no-rename-flags --intruders=theirs
  mkdir "$work/back/theirs"
  for i in $(seq 100); do
    rar >"$work/mnt/f$i.txt"
    echo "their file $i" >"$work/back/theirs/t$i"
  done
  if [ "$how" == names ]; then
    run "$dovrin" -v "$work/mnt"/f*.txt
  else
    run "$dovrin" -v --folder "$work/mnt"
  fi
  expect "another program's files renamed onto the old names, $how: the exit code" 0 "$code"
  expect "another program's files renamed onto the old names, $how: none lost" \
    "$(seq 100 | sed 's/.*/their file &/' | LC_ALL=C sort)" \
    "$(cat "$work/back"/*.txt 2>/dev/null | LC_ALL=C sort)"
  expect "another program's files renamed onto the old names, $how: ours renamed" 100 \
    "$(find "$work/back" -maxdepth 1 -name 'f*.rar' -links 1 | wc -l)"
  expect "another program's files renamed onto the old names, $how: no name aside left" "" \
    "$(find "$work/back" -name '.dovrin-*' -printf '%P ')"
  unmount_share
done

# An ordinary user's file in a sticky folder of root's, renamed by another user, on a file
# system without rename flags: refused before any link is made.
if [ "$(id -u)" -eq 0 ]; then
  mount_share --no-rename-flags
  mkdir "$work/back/shared" && chmod 1777 "$work/back/shared"
  rar >"$work/back/shared/theirs.txt" && chmod 666 "$work/back/shared/theirs.txt"
  for option in -n -v; do
    output=$(as_user timeout 30 "$work/dovrin" "$option" --folder "$work/mnt/shared" 2>&1)
    expect "$option, without rename flags: a sticky folder, another's 0666 file" \
      "dovrin: cannot rename 'theirs.txt' -> 'theirs.rar': Operation not permitted" "$output"
  done
  expect "a sticky folder, without rename flags: never a second name" "theirs.txt 1 " \
    "$(cd "$work/back/shared" && stat --printf '%n %h ' *)"
  unmount_share

  # An append-only folder behind the FUSE file system, which does not show the attribute: the
  # link is made, its server refuses both unlinks, and -v says the file is left with both
  # names. (-n, which cannot see the attribute either, foresees the rename; the README says so.)
  mount_share --no-rename-flags
  mkdir "$work/back/appending" && rar >"$work/back/appending/a.txt"
  if chattr +a "$work/back/appending" 2>/dev/null; then
    run "$dovrin" -v --folder "$work/mnt/appending"
    expect "an append-only folder behind FUSE: -v tells both names" \
      "dovrin: cannot rename 'a.txt' -> 'a.rar': Operation not permitted; the file is left with both names" \
      "$err"
    expect "an append-only folder behind FUSE: what is left" "a.rar 2 a.txt 2 " \
      "$(cd "$work/back/appending" && stat --printf '%n %h ' *)"
    chattr -a "$work/back/appending"
  else
    echo "SKIPPED: an append-only folder (this file system takes no chattr +a)"
  fi
  unmount_share
else
  echo "SKIPPED, needs root: a sticky folder of another user's, an append-only folder"
fi

summary "file systems"
