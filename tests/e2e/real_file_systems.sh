#!/usr/bin/env bash
# Renames on real file systems without RENAME_NOREPLACE, mounted through FUSE: NTFS by ntfs-3g
# (on an image mkntfs makes; root only, as ntfs-3g mounts a plain file for root alone), bindfs
# over a folder, and rclone's mount of a folder. On each: the step the run renames by (what the
# file system answers a probe decides which it must be; strace, where it is installed, shows
# the one taken), a.txt (a RAR) renamed to a.rar, c.txt never onto an existing c.rar, -n
# printing what -v does, and a folder run of 300 files while a process of the test's own keeps
# renaming its own files onto their old names: afterwards none of its files is lost and every
# file has one name, as what is left on the disk shows (each mount is unmounted, and NTFS
# mounted again, before it is looked at, so no cache of the mount answers).
# Without /dev/fuse open to this user it is skipped; a file system without its tools is skipped
# and says why.
# Usage: real_file_systems.sh DOVRIN
set -u
dovrin=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
source "$here/files.sh"
if [ ! -r /dev/fuse ] || [ ! -w /dev/fuse ] || ! command -v fusermount3 >/dev/null; then
  echo "skipped: needs /dev/fuse, open to this user, and fusermount3"
  exit 77
fi
work=$(mktemp -d)
mnt=$work/mnt src='' rclone_pid='' mounted='' share_pid=''
# Unmounts, and waits for rclone, which ends once its mount is gone.
unmount() {
  if [ -n "$mounted" ]; then
    fusermount3 -u "$mnt" || return 1
    mounted=''
  fi
  if [ -n "$rclone_pid" ]; then
    wait "$rclone_pid"
    rclone_pid=''
  fi
  # The loopback share unmounts and takes its server and wire down itself.
  if [ -n "$share_pid" ]; then
    kill "$share_pid" && wait "$share_pid"
    share_pid=''
  fi
}
trap 'unmount || { fusermount3 -uz "$mnt"; [ -n "$rclone_pid" ] && kill "$rclone_pid"; }
  [ -n "$share_pid" ] && kill "$share_pid" && wait "$share_pid"
  rm -rf "$work"' EXIT
tried=0

# mount_fs KIND: KIND's file system at mnt, empty the first time; src is the folder it shows
# (none for NTFS, whose files are in the image).
mount_fs() {
  mkdir -p "$mnt"
  case $1 in
    ntfs-3g) ntfs-3g "$work/ntfs.img" "$mnt" ;;
    bindfs) bindfs "$src" "$mnt" ;;
    rclone)
      # The source folder itself is the remote; no configuration, cache or log in the home.
      HOME=$work/home XDG_CACHE_HOME=$work/home/cache XDG_CONFIG_HOME=$work/home/config \
        rclone mount --config /dev/null --cache-dir "$work/home/cache" "$src" "$mnt" \
        </dev/null >"$work/rclone.log" 2>&1 &
      rclone_pid=$!
      # Until the mount is there, or rclone has given up.
      while ! mountpoint -q "$mnt" && kill -0 "$rclone_pid" 2>/dev/null; do sleep 0.05; done
      ;;
    sshfs) mount_loopback_sshfs ;;
  esac
  mountpoint -q "$mnt" || { echo "FAILED: $1 could not mount"; cat "$work/rclone.log" 2>/dev/null; exit 1; }
  mounted=$mnt
}
# settled KIND: unmounts; look is the folder where the files are now to be seen.
settled() {
  unmount
  if [ "$1" == ntfs-3g ]; then
    mount_fs ntfs-3g
    look=$mnt
  else
    look=$src
  fi
}
run() {
  timeout 60 "$@" >"$work/out" 2>"$work/err" </dev/null
  code=$?
  out=$(cat "$work/out") err=$(cat "$work/err")
}
downloads() {
  (cd "$mnt" && rar >a.txt && zip >b.dat && rar >c.txt && echo keep >c.rar && rar >s.zip &&
    zip >s.txt && zip >d.txt)
}
# Each name with its count of links and a digest of the file: all that shows a replaced name.
entries() {
  (cd "$1" && find . -mindepth 1 -printf '%P %n ' -exec sh -c \
    '[ -f "$1" ] && md5sum <"$1" | cut -c1-8 || echo -' _ {} \; | LC_ALL=C sort)
}
# The step the file system leaves the run: RENAME_NOREPLACE taken (1), else a link (2), else
# none (3), as it answers for files of the probe's own.
expected_step() {
  (cd "$mnt" && echo probe >p1 && echo probe >p2 &&
    if python3 -c 'import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
sys.exit(libc.renameat2(-100, b"p1", -100, b"p3", 1) != 0)' 2>/dev/null; then
      echo 1
    elif ln p2 p4 2>/dev/null; then
      echo 2
    else
      echo 3
    fi
    rm -f p1 p2 p3 p4)
}
# The calls the run made for a.txt (and the name it was renamed aside to), with their answers,
# as strace shows them.
calls() {
  local aside trace
  trace=$(cat "$work"/trace.*)
  aside=$(grep -oE '"a\.txt", [A-Z_0-9]+, "\.dovrin-[0-9a-f]{16}"' <<<"$trace" | grep -oE 'dovrin-[0-9a-f]+')
  grep -E "\"(a\\.txt|a\\.rar|\\.${aside:-none})\"" <<<"$trace" |
    sed -E 's/^([a-z0-9]+)\(.*\) += (-1 )?([A-Z]+|0).*/\1 \3/' | paste -sd, | sed 's/,/, /g'
}
step_calls=("renameat2 0" "renameat2 EINVAL, linkat 0, renameat 0, unlinkat 0"
  "renameat2 EINVAL, linkat (EPERM|EIO|ENOSYS|EMLINK|EOPNOTSUPP), renameat 0")

check_kind() {
  local kind=$1 step names calls
  tried=$((tried + 1))
  mount_fs "$kind"
  step=$(expected_step)
  echo "$kind: the file system leaves step $step"
  downloads
  names=(a.txt b.dat c.txt s.zip s.txt d.txt)
  before=$(entries "$mnt")
  run "$dovrin" -n "${names[@]/#/$mnt/}"
  n_out=$out n_err=$err
  expect "$kind: -n renames nothing" "$before" "$(entries "$mnt")"
  if command -v strace >/dev/null; then
    # A file a thread, so no call is split by another's.
    rm -f "$work"/trace.*
    # LeakSanitizer's check cannot run under ptrace: a sanitized build is traced without it.
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
      run strace -ff -o "$work/trace" -e trace=renameat2,linkat,renameat,unlinkat \
      "$dovrin" -v "${names[@]/#/$mnt/}"
    local taken
    taken=$(calls)
    echo "$kind: the calls for a.txt: $taken"
    calls=${step_calls[step - 1]}
    # sshfs numbers names, not files: no look tells the program's own link there, so the old
    # name goes at once, with no name aside.
    [ "$kind" = sshfs ] && [ "$step" = 2 ] && calls="renameat2 EINVAL, linkat 0, unlinkat 0"
    check "$kind: the run renames by step $step" grep -qxE "$calls" <<<"$taken"
  else
    echo "$kind: the calls made not seen (no strace)"
    run "$dovrin" -v "${names[@]/#/$mnt/}"
  fi
  expect "$kind: -n prints the renames -v makes" "$out" "$n_out"
  expect "$kind: -n tells the refusals -v meets" "$err" "$n_err"
  expect "$kind: the refusal" \
    "dovrin: cannot rename '$mnt/c.txt' -> '$mnt/c.rar': File exists" "$err"
  settled "$kind"
  expect "$kind: what was renamed" "a.rar b.zip c.rar c.txt d.zip s.rar s.zip " "$(names "$look")"
  expect "$kind: c.rar kept" keep "$(cat "$look/c.rar")"
  expect "$kind: every file has one name" "" "$(find "$look" -type f -links +1 -printf '%P ')"

  # A folder run, on the same kind.
  [ "$kind" == ntfs-3g ] || mount_fs "$kind"
  rm -rf "${mnt:?}"/* && downloads
  run "$dovrin" -n --folder "$mnt"
  n_out=$out n_err=$err
  run "$dovrin" -v --folder "$mnt"
  expect "$kind, a folder run: -n prints what -v does" "$(LC_ALL=C sort <<<"$out")" \
    "$(LC_ALL=C sort <<<"$n_out")"
  expect "$kind, a folder run: -n tells the refusals -v meets" "$err" "$n_err"

  # Another program's files renamed onto the old names while the run renames them: it moves
  # each of its files onto the old name and back, a bounded number of times, and leaves them
  # where they are. Whatever the interleaving, none of its files may be lost, and no file may
  # have two names. Ours that it renames onto before the run does are replaced by its own
  # rename, as on any file system; those are counted, not checked.
  rm -rf "${mnt:?}"/* && mkdir "$mnt/theirs"
  local i
  for i in $(seq 300); do
    { printf 'Rar!\x1a\x07\x00'; printf '%-57s' "ours $i"; } >"$mnt/f$i.txt"
    echo "their file $i" >"$mnt/theirs/t$i"
  done
  # It says when it starts its moves (through a FIFO), so the run starts among them.
  rm -f "$work/racing" && mkfifo "$work/racing"
  python3 - "$mnt" "$work/racing" <<'EOF' &
import os, sys
os.chdir(sys.argv[1])
with open(sys.argv[2], "w") as racing:
    racing.write("racing\n")
for _ in range(20):
    for i in range(300, 0, -1):
        for old, new in ((f"theirs/t{i}", f"f{i}.txt"), (f"f{i}.txt", f"theirs/t{i}")):
            try:
                if open(old, "rb").read(5) == b"their":
                    os.rename(old, new)
            except OSError:
                pass
EOF
  local racer=$!
  read -r _ <"$work/racing"
  run "$dovrin" -v --folder "$mnt"
  wait "$racer"
  expect "$kind, another program's renames: the exit code" 0 "$code"
  settled "$kind"
  expect "$kind, another program's renames: none of its files lost" \
    "$(seq 300 | sed 's/.*/their file &/' | LC_ALL=C sort)" \
    "$(find "$look" -type f -exec grep -h '^their file' {} + | LC_ALL=C sort)"
  expect "$kind, another program's renames: every file has one name" "" \
    "$(find "$look" -type f -links +1 -printf '%P ')"
  expect "$kind, another program's renames: no name aside left" "" \
    "$(find "$look" -name '.dovrin-*' -printf '%P ')"
  expect "$kind, another program's renames: none of ours under two names" "" \
    "$(find "$look" -type f -exec grep -ahoE 'ours [0-9]+' {} + | LC_ALL=C sort | uniq -d)"
  # Ours are all renamed. A file of theirs put under the old name between the run's last read
  # and its rename is renamed with it (by name, as on any file system): counted, and kept.
  local ours renamed theirs_renamed
  ours=$(find "$look" -type f -exec grep -alE '^Rar!' {} + | wc -l)
  renamed=$(find "$look" -maxdepth 1 -name 'f*.rar' -exec grep -alE '^Rar!' {} + | wc -l)
  theirs_renamed=$(find "$look" -maxdepth 1 -name 'f*.rar' -exec grep -l '^their file' {} + | wc -l)
  expect "$kind, another program's renames: ours all renamed" "$ours" "$renamed"
  echo "$kind: of the racer's 300 files 0 lost, $theirs_renamed renamed to .rar with ours;" \
    "of ours $((300 - ours)) replaced by its renames"
  unmount
}

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED, needs root: ntfs-3g (it mounts a plain file image for root alone)"
elif ! command -v mkntfs >/dev/null || ! command -v ntfs-3g >/dev/null; then
  echo "SKIPPED: ntfs-3g (no mkntfs or ntfs-3g: the ntfs-3g package)"
else
  truncate -s 32M "$work/ntfs.img" && mkntfs -F -f -q "$work/ntfs.img" >/dev/null 2>&1 &&
    check_kind ntfs-3g
fi
for kind in bindfs rclone; do
  if ! command -v "$kind" >/dev/null; then
    echo "SKIPPED: $kind (not installed)"
    continue
  fi
  src=$work/$kind-src
  mkdir -p "$src"
  check_kind "$kind"
done
# sshfs, over a network in miniature: tests/support/loopback-sshfs serves the source folder from
# an sshd of its own in a network namespace of its own and mounts it; every request crosses a
# real TCP connection through taps and wirefilter. No delay is added here (the wire's own round
# trip is a few tenths of a millisecond): the racer's 12,000 moves each wait on the server
# several times, and the benchmark is where 2 ms are added. As root only (namespaces, taps);
# skipped, saying why, where the share cannot be set up here (no sshd, sshfs or vde2, say).
sshfs_rtt_ms=0
mount_loopback_sshfs() {
  rm -f "$work/share-ready"
  "$here/../support/loopback-sshfs" --rtt-ms="$sshfs_rtt_ms" --ready="$work/share-ready" \
    "$src" "$mnt" 2>"$work/share.log" &
  share_pid=$!
  while [ ! -e "$work/share-ready" ] && kill -0 "$share_pid" 2>/dev/null; do sleep 0.05; done
  [ -e "$work/share-ready" ] || cat "$work/share.log"
}
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED, needs root: sshfs (its server's network namespace and the wire's taps)"
else
  src=$work/sshfs-src
  mkdir -p "$src" "$mnt"
  mount_loopback_sshfs
  if [ -e "$work/share-ready" ]; then
    echo "sshfs: $(cat "$work/share-ready")"
    # What the program has to tell its own link by: sshfs numbers its files by name (SFTP
    # carries no inode numbers), so a file's two links may show as two files of one link each.
    (cd "$mnt" && echo probe >p1 && ln p1 p2 && echo "sshfs: a file's two links show" \
      "$(stat -c 'inode %i, %h link' p1 p2 | paste -sd' ' | sed 's/ inode/ and inode/')"
      rm -f p1 p2)
    unmount
    check_kind sshfs
  else
    wait "$share_pid"
    status=$? share_pid=''
    if [ "$status" -eq 77 ]; then
      echo "SKIPPED: sshfs ($(sed -n 's/^loopback-sshfs: cannot set up the share: //p' "$work/share.log" | head -n 1))"
    else
      expect "sshfs: the loopback share set up" 0 "$status"
    fi
  fi
fi
if [ "$tried" -eq 0 ]; then
  echo "skipped: none of ntfs-3g, bindfs, rclone and sshfs could be tried here"
  exit 77
fi
summary "real file systems"
