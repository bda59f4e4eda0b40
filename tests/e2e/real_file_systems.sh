#!/usr/bin/env bash
# Renames on real file systems without RENAME_NOREPLACE, mounted through FUSE: NTFS by ntfs-3g,
# FAT by fusefat and exFAT by exfat-fuse (each on an image its mkfs makes; as root, which they
# mount as), bindfs over a folder, and rclone's mount of a folder. On each: the step the run
# renames by (what the file system answers a probe decides which it must be; strace, where it
# is installed, shows the one taken), a.txt (a RAR) renamed to a.rar, c.txt never onto an
# existing c.rar, -n printing what -v does; a folder run of 300 files while a process of the
# test's own keeps renaming its own files onto their old names, and one of 100 while it makes
# files of its own under the new names: afterwards none of its files is lost (but those the
# look-then-rename step replaced, counted) and every file has one name; and SIGTERM and SIGKILL
# between the calls of the step, under strace: what each leaves. What is left on the disk
# decides: each mount is unmounted, and an image mounted again, before it is looked at, so no
# cache of the mount answers.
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
mnt=$work/mnt src='' daemon_pid='' daemon_end='' mounted='' loop='' unmounter=(fusermount3 -u)
nfs_stop='' share_pid=''
# Unmounts, and ends a server run in the foreground: fusefat ends once its mount is gone, and
# is waited for, as it writes its image out as it ends; rclone, which writes through to its
# folder as each call comes, and was once seen to linger for minutes unmounted, is told to end.
unmount() {
  if [ -n "$mounted" ]; then
    "${unmounter[@]}" "$mnt" || return 1
    mounted=''
  fi
  if [ -n "$daemon_pid" ]; then
    [ "$daemon_end" == told ] && kill "$daemon_pid"
    wait "$daemon_pid"
    daemon_pid=''
  fi
  # The loopback share unmounts and takes its server and wire down itself.
  if [ -n "$share_pid" ]; then
    kill "$share_pid" && wait "$share_pid"
    share_pid=''
  fi
}
trap 'unmount || { fusermount3 -uz "$mnt" || umount -l "$mnt"; [ -n "$daemon_pid" ] && kill "$daemon_pid"; }
  [ -n "$share_pid" ] && kill "$share_pid" && wait "$share_pid"
  [ -n "$loop" ] && losetup -d "$loop"; eval "$nfs_stop"; rm -rf "$work"' EXIT
tried=0

# mount_fs KIND: KIND's file system at mnt, empty the first time; src is the folder it shows
# (none for those whose files are in an image: NTFS, FAT and exFAT).
mount_fs() {
  mkdir -p "$mnt"
  case $1 in
    ntfs-3g) ntfs-3g "$work/ntfs.img" "$mnt" >"$work/daemon.log" 2>&1 ;;
    # fusefat writes what it has changed to the image only as it ends.
    fusefat) daemon_end=waited && in_foreground fusefat -f "$work/fat.img" "$mnt" -o rw+ ;;
    # exfat-fuse mounts a block device only: the image through a loop device. Its mount is
    # FUSE's kind for block devices, whose unmount waits for the server's last writes.
    exfat-fuse) mount.exfat-fuse "$loop" "$mnt" >"$work/daemon.log" 2>&1 ;;
    bindfs) bindfs "$src" "$mnt" >"$work/daemon.log" 2>&1 ;;
    nfs) mount -t nfs4 127.0.0.1:/ "$mnt" >"$work/daemon.log" 2>&1 ;;
    rclone)
      # The source folder itself is the remote; no configuration, cache or log in the home.
      daemon_end=told
      HOME=$work/home XDG_CACHE_HOME=$work/home/cache XDG_CONFIG_HOME=$work/home/config \
        in_foreground rclone mount --config /dev/null --cache-dir "$work/home/cache" "$src" "$mnt"
      ;;
    sshfs) mount_loopback_sshfs ;;
  esac
  mountpoint -q "$mnt" || { echo "FAILED: $1 could not mount"; cat "$work/daemon.log"; exit 1; }
  mounted=$mnt
}
# in_foreground COMMAND...: a FUSE server that stays in the foreground, started in the
# background; returns once its mount is there, or the server has given up.
in_foreground() {
  "$@" </dev/null >"$work/daemon.log" 2>&1 &
  daemon_pid=$!
  while ! mountpoint -q "$mnt" && kill -0 "$daemon_pid" 2>/dev/null; do sleep 0.05; done
}
# settled KIND: unmounts; look is the folder where the files are now to be seen: the source
# folder, or the image mounted again.
settled() {
  unmount
  if [ -z "$src" ]; then
    mount_fs "$1"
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
# A file of ours, numbered, that the run renames to .rar.
ours() { printf 'Rar!\x1a\x07\x00'; printf '%-57s' "ours $1"; }
# remount KIND: KIND's file system at mnt, mounted again where settled left it unmounted.
remount() { [ -n "$mounted" ] || mount_fs "$1"; }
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
  remount "$kind"
  rm -rf "${mnt:?}"/* && downloads
  run "$dovrin" -n --folder "$mnt"
  n_out=$out n_err=$err
  run "$dovrin" -v --folder "$mnt"
  expect "$kind, a folder run: -n prints what -v does" "$(LC_ALL=C sort <<<"$out")" \
    "$(LC_ALL=C sort <<<"$n_out")"
  expect "$kind, a folder run: -n tells the refusals -v meets" "$err" "$n_err"

  racing_old_names "$kind"
  racing_new_names "$kind" "$step"
  # sshfs's step 2 has no name aside (above).
  if [ "$kind" = sshfs ] && [ "$step" = 2 ]; then signals "$kind" 2-without-aside; else signals "$kind" "$step"; fi
  unmount
}

# racing_old_names KIND: a folder run of 300 while another program renames its files onto the
# old names.
racing_old_names() {
  # Another program's files renamed onto the old names while the run renames them: it moves
  # each of its files onto the old name and back, until the run has ended (20 times over at
  # most), and leaves them where they are. Whatever the interleaving, none of its files may be lost, and no file may
  # have two names. Ours that it renames onto before the run does are replaced by its own
  # rename, as on any file system; those are counted, not checked.
  local kind=$1 i
  remount "$kind"
  rm -rf "${mnt:?}"/* && mkdir "$mnt/theirs"
  for i in $(seq 300); do
    ours "$i" >"$mnt/f$i.txt"
    echo "their file $i" >"$mnt/theirs/t$i"
  done
  # It says when it starts its moves (through a FIFO), so the run starts among them, and
  # stops once the run has ended.
  rm -f "$work/racing" "$work/ended" && mkfifo "$work/racing"
  python3 - "$mnt" "$work/racing" "$work/ended" <<'EOF' &
import os, sys
os.chdir(sys.argv[1])
with open(sys.argv[2], "w") as racing:
    racing.write("racing\n")
for _ in range(20):
    for i in range(300, 0, -1):
        if os.path.exists(sys.argv[3]):
            sys.exit()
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
  touch "$work/ended"
  wait "$racer"
  expect "$kind, another program's renames: the exit code" 0 "$code"
  settled "$kind"
  local theirs
  theirs=$(find "$look" -type f -exec grep -h '^their file' {} + | LC_ALL=C sort)
  if [ "$kind" = sshfs ]; then
    # The stated limit there: a file of theirs moved onto an old name of ours in the one call
    # between the link and the unlink goes with the old name. Counted, not failed.
    echo "$kind, another program's renames: of its 300 files $((300 - $(grep -c . <<<"$theirs"))) lost in the window between the link and the unlink"
  else
    expect "$kind, another program's renames: none of its files lost" \
      "$(seq 300 | sed 's/.*/their file &/' | LC_ALL=C sort)" "$theirs"
  fi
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

# racing_new_names KIND STEP: a folder run of 100 while another program makes files of its own
# under the new names. It makes each exclusively (never over a file) and moves it away again
# to a name of its own that nothing else uses, until the run has ended, and records each it
# made. It replaces nothing, so neither its files nor ours may be lost, but where the step is
# the look, then the rename (3): one it makes between the run's look and the rename is
# replaced by the rename, the stated limit, which is counted, and must be one the run renamed
# a file of ours onto. There ours may be lost with it, where the file system writes by name
# (rclone's mount): what the other program writes to its file once ours has the name lands on
# ours.
racing_new_names() {
  local kind=$1 step=$2 i count=100
  remount "$kind"
  rm -rf "${mnt:?}"/* && mkdir "$mnt/theirs"
  for i in $(seq "$count"); do ours "$i" >"$mnt/f$i.txt"; done
  rm -f "$work/racing" "$work/ended" && mkfifo "$work/racing"
  python3 - "$mnt" "$work/racing" "$work/ended" "$work/made" "$count" <<'EOF' &
import os, sys
folder, racing, ended, made_path = sys.argv[1:5]
count = int(sys.argv[5])
os.chdir(folder)
with open(made_path, "w", buffering=1) as made:
    with open(racing, "w") as fifo:
        fifo.write("racing\n")
    for turn in range(20):
        for i in range(count, 0, -1):
            if os.path.exists(ended):
                sys.exit()
            name, content = f"f{i}.rar", f"their new file {i}.{turn}\n"
            try:
                made_file = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL)
            except OSError:
                continue
            made.write(content)
            try:
                os.write(made_file, content.encode())
                os.close(made_file)
            except OSError:  # rclone's mount: EIO, once a rename replaced the name
                pass
            try:
                if open(name, "rb").read(5) == b"their":
                    os.rename(name, f"theirs/n{i}.{turn}")
            except OSError:
                pass
EOF
  local racer=$!
  read -r _ <"$work/racing"
  run "$dovrin" -v --folder "$mnt"
  touch "$work/ended"
  wait "$racer"
  local renamed_out=$out refusals
  refusals=$(grep -c 'File exists' <<<"$err")
  settled "$kind"
  local ours_lost
  ours_lost=$(LC_ALL=C comm -23 <(seq "$count" | sed 's/.*/ours &/' | LC_ALL=C sort) \
    <(find "$look" -type f -exec grep -ahoE 'ours [0-9]+' {} + | LC_ALL=C sort))
  expect "$kind, another program's new names: every file has one name" "" \
    "$(find "$look" -type f -links +1 -printf '%P ')"
  expect "$kind, another program's new names: no name aside left" "" \
    "$(find "$look" -name '.dovrin-*' -printf '%P ')"
  local lost made number
  made=$(wc -l <"$work/made")
  lost=$(LC_ALL=C comm -23 <(LC_ALL=C sort "$work/made") \
    <(find "$look" -type f -exec grep -h '^their new file' {} + | LC_ALL=C sort))
  if [ "$step" -lt 3 ]; then
    expect "$kind, another program's new names: none of its files lost" "" "$lost"
    expect "$kind, another program's new names: none of ours lost" "" "$ours_lost"
  fi
  for number in ${ours_lost//ours /}; do
    check "$kind, another program's new names: ours f$number lost only with its file there" \
      grep -qE "^their new file $number\." <<<"$lost"
  done
  for number in $(sed -E 's/their new file ([0-9]+)\..*/\1/' <<<"$lost"); do
    check "$kind, another program's new names: its file under f$number.rar lost to our rename" \
      grep -qxF "renamed 'f$number.txt' -> 'f$number.rar'" <<<"$renamed_out"
  done
  echo "$kind: the racer made $made files under our new names, $(grep -c . <<<"$lost") of" \
    "them replaced by a rename after the look found the name free, $(grep -c . <<<"$ours_lost")" \
    "of ours lost with them; $refusals of ours refused as the name was taken"
  unmount
}

# signals KIND STEP: SIGTERM and SIGKILL sent as the run enters each call of its step that
# changes a name, as strace delivers them (signal_moments in files.sh says what each must
# leave). What is left is looked at once unmounted.
signals() {
  local kind=$1 step=$2 moment call signal wanted left moments
  if ! command -v strace >/dev/null; then
    echo "SKIPPED: $kind, signals between the calls (no strace)"
    return
  fi
  mapfile -t moments < <(signal_moments "$step")
  remount "$kind"
  rm -rf "${mnt:?}"/*
  for moment in "${moments[@]}"; do
    read -r call signal _ <<<"$moment"
    mkdir "$mnt/$call-$signal" && rar >"$mnt/$call-$signal/a.txt"
    code=0
    signal_at "$call" "$signal" "$dovrin" -v "$mnt/$call-$signal/a.txt" 2>/dev/null || code=$?
    expect "$kind: SIG$signal as the run enters $call: it ends the run" \
      "$((128 + $(kill -l "$signal")))" "$code"
  done
  settled "$kind"
  for moment in "${moments[@]}"; do
    read -r call signal wanted <<<"$moment"
    left=$(names "$look/$call-$signal" | sed -E 's/\.dovrin-[0-9a-f]{16}/.dovrin-ASIDE/')
    expect "$kind: SIG$signal as the run enters $call: what is left" "$wanted " "$left"
    echo "$kind: SIG$signal as the run enters $call (step $step): left $left"
  done
  unmount
}

# NFS: the kernel's server and its client, over loopback in a network and mount namespace of
# the test's own (this script again, under unshare), the server's state in a tmpfs there, so
# that nothing of the machine's own NFS is used or changed. A kernel without them (as in many
# containers) fails a step: the test says which, with its words, and skips NFS.
# nfs_serve: src exported as NFS's root, or nfs_reason telling the step that failed.
nfs_serve() {
  src=$work/nfs-export
  mkdir -p "$src" "$mnt"
  local step
  for step in "ip link set lo up" "mount -t tmpfs nfs-state /var/lib/nfs" \
    "mount -t tmpfs nfs-run /run" "mkdir -p /var/lib/nfs/v4recovery /run/rpcbind" \
    "mount -t nfsd nfsd /proc/fs/nfsd" "start rpcbind -f" "start rpc.mountd -F" \
    "rpc.nfsd 4" "exportfs -o rw,no_root_squash,insecure,no_subtree_check,fsid=0 127.0.0.1:$src"; do
    # Not in a subshell: the servers it starts are to be stopped as the test ends.
    if ! eval "$step" >"$work/step.log" 2>&1 </dev/null; then
      nfs_reason="$step: $(head -n 1 "$work/step.log" | sed "s/\.$//")"
      grep -qw nfs4 /proc/filesystems || nfs_reason+="; and no client: /proc/filesystems lists no nfs4"
      return 1
    fi
  done
  # The client: a mount refused here is the reason too.
  if ! timeout 60 mount -t nfs4 127.0.0.1:/ "$mnt" >"$work/step.log" 2>&1 </dev/null; then
    nfs_reason="mount -t nfs4 127.0.0.1:/: $(head -n 1 "$work/step.log")"
    return 1
  fi
  umount "$mnt"
  unmounter=(umount)
}
# start COMMAND...: a server that stays in the foreground, started in the background and
# stopped as the test ends.
start() {
  "$@" </dev/null >>"$work/daemon.log" 2>&1 &
  nfs_stop="kill $! 2>/dev/null; $nfs_stop"
}
if [ "${2:-}" == --nfs-inside ]; then
  nfs_stop="exportfs -ua 2>/dev/null; rpc.nfsd 0 2>/dev/null"
  if ! nfs_serve; then
    echo "SKIPPED: NFS (the kernel's server and client here: $nfs_reason)"
    exit 77
  fi
  check_kind nfs
  summary "real file systems, NFS"
  exit
fi

# The file systems kept in an image, mounted as root: ntfs-3g mounts a plain file for root
# alone, exfat-fuse a block device alone (the image through a loop device, which root alone
# may attach), and fusefat is run as they are.
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED, needs root: ntfs-3g, fusefat and exfat-fuse (their images are mounted as root)"
else
  if ! command -v mkntfs >/dev/null || ! command -v ntfs-3g >/dev/null; then
    echo "SKIPPED: ntfs-3g (no mkntfs or ntfs-3g: the ntfs-3g package)"
  else
    truncate -s 32M "$work/ntfs.img" && mkntfs -F -f -q "$work/ntfs.img" >/dev/null 2>&1 &&
      check_kind ntfs-3g
  fi
  if ! command -v mkfs.vfat >/dev/null || ! command -v fusefat >/dev/null; then
    echo "SKIPPED: FAT through FUSE (no mkfs.vfat or fusefat: the dosfstools and fusefat packages)"
  else
    truncate -s 64M "$work/fat.img" && mkfs.vfat -F 32 "$work/fat.img" >/dev/null &&
      check_kind fusefat
  fi
  if ! command -v mkfs.exfat >/dev/null || ! command -v mount.exfat-fuse >/dev/null; then
    echo "SKIPPED: exFAT through FUSE (no mkfs.exfat or mount.exfat-fuse: the exfatprogs and" \
      "exfat-fuse packages)"
  else
    truncate -s 32M "$work/exfat.img" && mkfs.exfat "$work/exfat.img" >/dev/null &&
      loop=$(losetup -f --show "$work/exfat.img") && check_kind exfat-fuse
    [ -z "$loop" ] || { losetup -d "$loop" && loop=''; }
  fi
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
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED, needs root: NFS (the kernel's server and its client)"
elif ! command -v rpc.nfsd >/dev/null || ! command -v mount.nfs4 >/dev/null || ! command -v ip >/dev/null; then
  echo "SKIPPED: NFS (no rpc.nfsd or mount.nfs4: the nfs-kernel-server package; or no ip: iproute2)"
else
  unshare --mount --net --propagation private bash "$0" "$dovrin" --nfs-inside
  case $? in
    0) tried=$((tried + 1)) passed=$((passed + 1)) ;;
    77) ;;
    *) failed=$((failed + 1)) && echo "FAILED: NFS" ;;
  esac
fi
if [ "$tried" -eq 0 ]; then
  echo "skipped: none of ntfs-3g, fusefat, exfat-fuse, bindfs, rclone, sshfs and NFS could be tried here"
  exit 77
fi
summary "real file systems"
