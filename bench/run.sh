#!/usr/bin/env bash
# bench/run.sh: times Dovrin's folder pass and command-line pass against the floors (baseline.c,
# one file at a time; parallel_reader.c, 16 threads reading while the main thread renames in
# order) and against `file --mime-type`, on corpora in /dev/shm, and checks the targets.
#   BENCH_ROUNDS  timed runs of each tool per corpus (default 5); the median counts
#   BENCH_SIZES   corpus sizes (default "10000 100000")
#   BENCH_COLD_SIZES  corpus sizes of the cold runs (default BENCH_SIZES): each cold run copies
#                 its corpus to the disk and drops the cache, slow on a disk others share
#   BENCH_RENAMES percent of files that need a rename in the renaming corpora (default 10)
#   BENCH_FILE    0 leaves out `file`, whose runs take most of the time (default 1)
#   BENCH_COLD    1 adds the cold runs: the corpora on a disk file system (under build/, which
#                 must not be tmpfs), the page cache dropped before every timed run (root
#                 only), against the sequential baseline and the parallel reader
#   BENCH_SHARE   1 adds the share runs: a corpus served by tests/support/sharefs.c (FUSE), each
#                 listing, open, read and rename waiting BENCH_SHARE_DELAY_US microseconds
#                 (default 1000), BENCH_SHARE_FILES files (default 1000), against the parallel
#                 reader on the same share (root, or a user who may mount FUSE)
#   BENCH_SSHFS   1 adds the sshfs runs (root): a corpus of BENCH_SSHFS_FILES files (default 1000)
#                 served by an sshd of the benchmark's own in a network namespace and mounted by
#                 sshfs, over a wire that adds BENCH_SSHFS_RTT_MS (default 2) to each round trip
#                 (tests/support/loopback-sshfs), against parallel_reader making the rename steps
#                 Dovrin makes there (link, the old name aside, its unlink), over the listing for
#                 the folder pass and over the names for the command-line pass
#   BENCH_SMALL   rounds of the 100-file folder, with and without the read-ahead (default 51)
#   BENCH_BEFORE  another build of the program, timed beside this one as `before` (its folder
#                 pass) in every run: the change a branch makes, measured side by side
# Each pass runs also with -a (folder-a, command-line-a), which must stay within 5 % of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${BENCH_ROUNDS:-5}
sizes=${BENCH_SIZES:-"10000 100000"}
cold_sizes=${BENCH_COLD_SIZES:-$sizes}
renames=${BENCH_RENAMES:-10}
with_file=${BENCH_FILE:-1}
cold=${BENCH_COLD:-0}
share=${BENCH_SHARE:-0}
share_delay=${BENCH_SHARE_DELAY_US:-1000}
share_files=${BENCH_SHARE_FILES:-1000}
sshfs=${BENCH_SSHFS:-0}
sshfs_files=${BENCH_SSHFS_FILES:-1000}
sshfs_rtt=${BENCH_SSHFS_RTT_MS:-2}
small_rounds=${BENCH_SMALL:-51}
before=${BENCH_BEFORE:-}
out=$root/bench/out
mkdir -p "$out"
shm=$(mktemp -d /dev/shm/dovrin-bench.XXXXXX)
cleanup=("$shm")
mount_point=
sshfs_pid=
cleanup() {
  if [ -n "$mount_point" ]; then fusermount3 -u "$mount_point" 2>/dev/null || umount "$mount_point" || true; fi
  # The loopback share unmounts and takes its server and wire down itself.
  if [ -n "$sshfs_pid" ]; then
    kill "$sshfs_pid"
    wait "$sshfs_pid" || true  # ended by the signal
  fi
  rm -rf "${cleanup[@]}"
}
trap cleanup EXIT

cd "$root"
cmake --preset native >/dev/null
cmake --build --preset native --target dovrin >/dev/null
dovrin=$root/build/native/dovrin
if [ -n "$before" ] && [ ! -x "$before" ]; then
  echo "BENCH_BEFORE: $before is no program" >&2
  exit 2
fi
cc -O2 -o "$out/baseline" "$root/bench/baseline.c"
cc -O2 -o "$out/make_corpus" "$root/bench/make_corpus.c"
cc -O2 -pthread -o "$out/parallel_reader" "$root/bench/parallel_reader.c"
if [ "$cold" = 1 ]; then
  if [ "$(id -u)" != 0 ] || ! { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    echo "cold runs need root, to drop the page cache (/proc/sys/vm/drop_caches): skipped"
    cold=0
  else
    disk=$(mktemp -d "$root/build/bench-cold.XXXXXX")
    cleanup+=("$disk")
    disk_type=$(df --output=fstype "$disk" | tail -n 1)
    if [ "$disk_type" = tmpfs ] || [ "$disk_type" = ramfs ]; then
      echo "cold runs need a disk file system; $disk is on $disk_type: skipped"
      cold=0
    fi
  fi
fi
if [ "$share" = 1 ]; then
  if ! cmake --build --preset native --target sharefs >/dev/null 2>&1; then
    echo "share runs need libfuse 3 (scripts/install-deps native): skipped"
    share=0
  else
    backing=$shm/share-backing
    mount_point=$shm/share
    mkdir -p "$backing" "$mount_point"
    "$root/build/native/tests/sharefs" --delay-us="$share_delay" "$backing" "$mount_point"
    if ! mountpoint -q "$mount_point"; then
      echo "share runs need FUSE (/dev/fuse, and root or fusermount3): skipped"
      mount_point=
      share=0
    fi
  fi
fi

if [ "$sshfs" = 1 ]; then
  sshfs_backing=$shm/sshfs-backing
  sshfs_mount=$shm/sshfs
  mkdir -p "$sshfs_backing" "$sshfs_mount"
  "$root/tests/support/loopback-sshfs" --rtt-ms="$sshfs_rtt" --ready="$shm/sshfs-ready" \
    "$sshfs_backing" "$sshfs_mount" 2>"$shm/sshfs.log" &
  sshfs_pid=$!
  while [ ! -e "$shm/sshfs-ready" ] && kill -0 "$sshfs_pid" 2>/dev/null; do sleep 0.05; done
  if [ -e "$shm/sshfs-ready" ]; then
    sshfs_link=$(sed 's/.*round trip: //' "$shm/sshfs-ready")
  else
    echo "sshfs runs skipped: $(cat "$shm/sshfs.log")"
    wait "$sshfs_pid"
    sshfs_pid=
    sshfs=0
  fi
fi

# The folder pass takes its folder from the terminal question: no display, folder on stdin.
mkdir -p "$shm/home" "$shm/config"
run_tool() {  # run_tool TOOL FOLDER LIST [PREFIX...]: one pass; PREFIX wraps each program run
  local tool=$1 folder=$2 list=$3
  shift 3
  case $tool in
    folder)
      env -u DISPLAY -u WAYLAND_DISPLAY HOME="$shm/home" XDG_CONFIG_HOME="$shm/config" \
        "$@" "$dovrin" <<<"$folder" 2>/dev/null ;;
    command-line) (cd "$folder" && xargs -0 -a "$list" "$@" "$dovrin") ;;
    folder-a)
      env -u DISPLAY -u WAYLAND_DISPLAY HOME="$shm/home" XDG_CONFIG_HOME="$shm/config" \
        "$@" "$dovrin" -a <<<"$folder" 2>/dev/null ;;
    command-line-a) (cd "$folder" && xargs -0 -a "$list" "$@" "$dovrin" -a) ;;
    folder-off)
      env -u DISPLAY -u WAYLAND_DISPLAY HOME="$shm/home" XDG_CONFIG_HOME="$shm/config" \
        DOVRIN_READ_AHEAD=0 "$@" "$dovrin" <<<"$folder" 2>/dev/null ;;
    before)
      env -u DISPLAY -u WAYLAND_DISPLAY HOME="$shm/home" XDG_CONFIG_HOME="$shm/config" \
        "$@" "$before" <<<"$folder" 2>/dev/null ;;
    baseline) "$@" "$out/baseline" "$folder" ;;
    parallel) "$@" "$out/parallel_reader" -r "$folder" 16 ;;
    parallel-reread) "$@" "$out/parallel_reader" -R "$folder" 16 ;;
    parallel-aside) "$@" "$out/parallel_reader" -r -s aside "$folder" 16 ;;
    parallel-aside-reread) "$@" "$out/parallel_reader" -R -s aside "$folder" 16 ;;
    parallel-names-aside) (cd "$folder" && xargs -0 -a "$list" "$@" "$out/parallel_reader" -r -s aside --) ;;
    file) (cd "$folder" && xargs -0 -a "$list" "$@" file --mime-type >/dev/null) ;;
  esac
}

median() { LC_ALL=C sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# fresh CORPUS COPY BASE MODE: COPY made afresh from CORPUS, where the tools run on it (under
# BASE, or in the folder a share serves for MODE share and sshfs), the page cache dropped after
# for MODE cold.
fresh() {
  local corpus=$1 copy=$2 base=$3 mode=$4
  rm -rf "$copy"
  cp -a "$corpus" "$copy"
  if [ "$mode" = cold ]; then sync; echo 3 >/proc/sys/vm/drop_caches; fi
}

# place MODE BASE N: work, where run N's copy is made, and served, where the tools see it.
place() {
  case $1 in
    share) work=$backing/work-$3 served=$mount_point/work-$3 ;;
    sshfs) work=$sshfs_backing/work-$3 served=$sshfs_mount/work-$3 ;;
    *) work=$2/work served=$work ;;
  esac
}

# measure MODE BASE SIZES SHARES TOOL...: every size and share, MODE warm, cold (the page cache
# dropped before each timed run), share (the copies served by sharefs) or sshfs (served by the
# loopback sshd), corpora and copies under BASE; one line per tool to $results.
measure() {
  local mode=$1 base=$2 mode_sizes=$3 mode_shares=$4
  shift 4
  local tools=("$@") size share corpus list round i tool start end work served n=0
  for size in $mode_sizes; do
    for share in $mode_shares; do
      corpus=$base/corpus-$size-$share
      "$out/make_corpus" "$corpus" "$size" "$share"
      list=$base/list-$size-$share
      (cd "$corpus" && printf '%s\0' *) >"$list"
      declare -A times=() memory=()
      for ((round = 0; round < rounds; round++)); do
        # Alternate the order, so no tool always runs first or after the same one.
        for ((i = 0; i < ${#tools[@]}; i++)); do
          tool=${tools[(i + round) % ${#tools[@]}]}
          # A fresh copy for every run, outside the timing; on the share a fresh name too, which
          # nothing the client cached knows.
          n=$((n + 1))
          place "$mode" "$base" "$n"
          fresh "$corpus" "$work" "$base" "$mode"
          start=$EPOCHREALTIME
          run_tool "$tool" "$served" "$list"
          end=$EPOCHREALTIME
          times[$tool]+="$(echo "$end - $start" | bc) "
          rm -rf "$work"
        done
      done
      # Peak memory of the program itself (each run of it, for xargs), in runs of their own.
      for tool in "${tools[@]}"; do
        n=$((n + 1))
        place "$mode" "$base" "$n"
        rm -f "$base/rss"
        fresh "$corpus" "$work" "$base" "$mode"
        run_tool "$tool" "$served" "$list" /usr/bin/time -a -o "$base/rss" -f %M
        memory[$tool]=$(sort -n "$base/rss" | tail -n 1)
        rm -rf "$work"
      done
      for tool in "${tools[@]}"; do
        seconds=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | median)
        printf '%s\t%s\t%s\t%s\t%.4f\t%.3f\t%s\n' "$mode" "$size" "$share" "$tool" "$seconds" \
          "$(echo "$seconds * 1000000 / $size" | bc -l)" "${memory[$tool]}" >>"$results"
      done
      unset times memory
      rm -rf "$corpus" "$list"
    done
  done
}

# threads_started TOOL FOLDER LIST [cold]: how many threads one untimed pass of the program
# starts, on a fresh copy of FOLDER, the page cache dropped first when asked: the read-ahead's
# workers, or none. Counted from the clone calls strace sees succeed.
threads_started() {
  local tool=$1 folder=$2 list=$3 when=${4:-warm}
  rm -rf "$folder.copy"
  cp -a "$folder" "$folder.copy"
  if [ "$when" = cold ]; then sync; echo 3 >/proc/sys/vm/drop_caches; fi
  rm -f "$out/clones"
  run_tool "$tool" "$folder.copy" "$list" strace -f -qq -A -e trace=clone,clone3 -o "$out/clones"
  rm -rf "$folder.copy"
  grep -cE '^[0-9]+ +clone3?\(.* = [0-9]+$' "$out/clones" || true
}

results=$out/results.tsv
printf 'mode\tsize\trenames\ttool\tseconds\tmicroseconds_per_file\tpeak_rss_kib\n' >"$results"
with_before=()
[ -n "$before" ] && with_before=(before)
warm_tools=(folder folder-a command-line command-line-a baseline parallel "${with_before[@]}")
[ "$with_file" = 1 ] && warm_tools+=(file)
measure warm "$shm" "$sizes" "$renames 0" "${warm_tools[@]}"
[ "$cold" = 1 ] && measure cold "$disk" "$cold_sizes" "$renames 0" folder folder-a folder-off \
  command-line command-line-a baseline parallel parallel-reread "${with_before[@]}"
[ "$share" = 1 ] && measure share "$shm" "$share_files" "$renames" folder folder-off command-line \
  parallel parallel-reread "${with_before[@]}"
[ "$sshfs" = 1 ] && measure sshfs "$shm" "$sshfs_files" "$renames" folder command-line \
  parallel-aside parallel-aside-reread parallel-names-aside "${with_before[@]}"

# Whether the read-ahead starts where it should: on a folder whose files the cache does not
# hold, and not on one it holds that is too small to share among the cores (the folder pass
# and the command-line pass alike).
if [ "$cold" = 1 ]; then
  probe=$disk/probe
  "$out/make_corpus" "$probe" 300 0
  (cd "$probe" && printf '%s\0' *) >"$disk/probe-list"
  declare -A started=()
  for tool in folder command-line; do
    started[$tool-cold]=$(threads_started "$tool" "$probe" "$disk/probe-list" cold)
    cat "$probe"/* >/dev/null  # every file in the cache
    started[$tool-warm]=$(threads_started "$tool" "$probe" "$disk/probe-list" warm)
  done
  rm -rf "$probe" "$disk/probe-list"
fi

# A small folder, where the read-ahead must cost nothing: with it and without, many rounds.
"$out/make_corpus" "$shm/small" 100 "$renames"
declare -A small=()
small_tools=(folder folder-off "${with_before[@]}")
for ((round = 0; round < small_rounds; round++)); do
  for tool in "${small_tools[@]}"; do
    rm -rf "$shm/work"
    cp -a "$shm/small" "$shm/work"
    start=$EPOCHREALTIME
    run_tool "$tool" "$shm/work" /dev/null
    end=$EPOCHREALTIME
    small[$tool]+="$(echo "$end - $start" | bc) "
  done
done
for tool in "${small_tools[@]}"; do
  small[$tool]=$(tr ' ' '\n' <<<"${small[$tool]}" | grep . | median)
done

# ---- Report and targets ----
value() { awk -F'\t' -v m="$1" -v s="$2" -v r="$3" -v t="$4" -v c="$5" \
  '$1 == m && $2 == s && $3 == r && $4 == t { print $c }' "$results"; }
big=$(tr ' ' '\n' <<<"$sizes" | grep . | sort -n | tail -n 1)
small_size=$(tr ' ' '\n' <<<"$sizes" | grep . | sort -n | head -n 1)
cold_big=$(tr ' ' '\n' <<<"$cold_sizes" | grep . | sort -n | tail -n 1)
report=$out/results.md
cores=$(nproc)
machine="$cores cores of $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), Linux $(uname -r)"
verdict() { if [ "$(echo "$1 <= $2" | bc -l)" = 1 ]; then echo pass; else echo MISS; fi; }
table() {  # table MODE FLOOR: each tool's time, and as a multiple of FLOOR's
  echo "| files | renames | tool | median s | µs per file | × $2 | peak RSS KiB |"
  echo "|---:|---:|---|---:|---:|---:|---:|"
  awk -F'\t' -v m="$1" 'NR > 1 && $1 == m' "$results" |
    while IFS=$'\t' read -r mode size share tool seconds per rss; do
      base=$(value "$mode" "$size" "$share" "$2" 5)
      printf '| %s | %s%% | %s | %s | %s | %.2f | %s |\n' "$size" "$share" "$tool" "$seconds" \
        "$per" "$(echo "$seconds / $base" | bc -l)" "$rss"
    done
}
# The warm target: at most the baseline's time where the cores can share the work, 1.15 times
# it on two.
warm_target=1.0
[ "$cores" -le 2 ] && warm_target=1.15
{
  echo "Measured $(date -u +%Y-%m-%d) on $machine, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; median of $rounds runs; parallel = parallel_reader -r, 16 threads reading while the main thread renames in order${before:+; before = $before}."
  echo
  echo "Warm (corpus on tmpfs; -a = with the common types):"
  echo
  table warm baseline
  if [ "$cold" = 1 ]; then
    echo
    echo "Cold (corpus on $disk_type, $(df --output=source "$disk" | tail -n 1); page cache dropped before every run; folder-off = DOVRIN_READ_AHEAD=0; -a = with the common types):"
    echo
    table cold parallel
  fi
  if [ "$share" = 1 ]; then
    echo
    echo "Share (sharefs over tmpfs, ${share_delay} µs a listing, open, read and rename; folder-off = DOVRIN_READ_AHEAD=0):"
    echo
    table share parallel
  fi
  if [ "$sshfs" = 1 ]; then
    echo
    echo "sshfs (sshfs $(sshfs --version 2>&1 | sed -n 's/^SSHFS version //p') over a loopback sshd in a network namespace, the corpus on tmpfs, ${sshfs_rtt} ms added to each round trip by wirefilter; measured: $sshfs_link; parallel-aside = the floor over the listing, parallel-names-aside over the names, each making the rename steps link, the old name aside, its unlink):"
    echo
    table sshfs parallel-aside
  fi
  echo
  printf '100-file folder, median of %s runs:' "$small_rounds"
  for tool in "${small_tools[@]}"; do printf ' %s %s s;' "$tool" "${small[$tool]}"; done
  echo
  echo
  echo "| target | measured | verdict |"
  echo "|---|---:|---|"
  for share_percent in "$renames" 0; do
    ratio=$(echo "$(value warm "$big" "$share_percent" folder 5) / $(value warm "$big" "$share_percent" baseline 5)" | bc -l)
    printf '| warm folder pass ≤ %s × baseline (%s cores), %s files, %s%% renames | %.2f | %s |\n' "$warm_target" "$cores" "$big" "$share_percent" "$ratio" "$(verdict "$ratio" "$warm_target")"
    for tool in folder command-line; do
      grown=$(( $(value warm "$big" "$share_percent" "$tool" 7) - $(value warm "$small_size" "$share_percent" "$tool" 7) ))
      printf '| %s pass: peak RSS at %s within 1024 KiB of %s, %s%% renames | %d KiB | %s |\n' "$tool" "$big" "$small_size" "$share_percent" "$grown" "$(verdict "$grown" 1024)"
    done
    if [ -n "$before" ]; then
      grown=$(( $(value warm "$big" "$share_percent" folder 7) - $(value warm "$big" "$share_percent" before 7) ))
      printf '| folder pass: peak RSS at %s within 1024 KiB of before, %s%% renames | %d KiB | %s |\n' "$big" "$share_percent" "$grown" "$(verdict "$grown" 1024)"
    fi
  done
  if [ "$cold" = 1 ]; then
    ratio=$(echo "$(value cold "$cold_big" "$renames" folder 5) / $(value cold "$cold_big" "$renames" parallel 5)" | bc -l)
    printf '| cold folder pass ≤ 1.15 × parallel reader, %s files, %s%% renames | %.2f | %s |\n' "$cold_big" "$renames" "$ratio" "$(verdict "$ratio" 1.15)"
    for tool in folder command-line; do
      started_cold=${started[$tool-cold]} started_warm=${started[$tool-warm]}
      printf '| %s pass, 300 files not in the cache: the read-ahead starts | %s threads | %s |\n' "$tool" "$started_cold" "$([ "$started_cold" -gt 0 ] && echo pass || echo MISS)"
      printf '| %s pass, the same files in the cache: it does not start | %s threads | %s |\n' "$tool" "$started_warm" "$([ "$started_warm" -eq 0 ] && echo pass || echo MISS)"
    done
  fi
  if [ "$share" = 1 ]; then
    for tool in folder command-line; do
      ratio=$(echo "$(value share "$share_files" "$renames" "$tool" 5) / $(value share "$share_files" "$renames" parallel 5)" | bc -l)
      printf '| share: %s pass ≤ 1.3 × parallel reader, %s files, %s%% renames | %.2f | %s |\n' "$tool" "$share_files" "$renames" "$ratio" "$(verdict "$ratio" 1.3)"
      # The same against a floor that reads a file again before renaming it, as the pass does.
      ratio=$(echo "$(value share "$share_files" "$renames" "$tool" 5) / $(value share "$share_files" "$renames" parallel-reread 5)" | bc -l)
      printf '| share: %s pass ≤ 1.3 × parallel reader reading again, %s files, %s%% renames | %.2f | %s |\n' "$tool" "$share_files" "$renames" "$ratio" "$(verdict "$ratio" 1.3)"
    done
  fi
  if [ "$sshfs" = 1 ]; then
    for pair in folder:parallel-aside folder:parallel-aside-reread command-line:parallel-names-aside; do
      tool=${pair%%:*} floor=${pair#*:}
      ratio=$(echo "$(value sshfs "$sshfs_files" "$renames" "$tool" 5) / $(value sshfs "$sshfs_files" "$renames" "$floor" 5)" | bc -l)
      printf '| sshfs, %s ms added a round trip: %s pass ≤ 1.3 × %s, %s files, %s%% renames | %.2f | %s |\n' "$sshfs_rtt" "$tool" "$floor" "$sshfs_files" "$renames" "$ratio" "$(verdict "$ratio" 1.3)"
    done
  fi
  # The common types cost the pass nothing that shows: -a within 5 % of the run without it.
  for mode in warm cold; do
    mode_sizes=$sizes
    if [ "$mode" = cold ]; then
      [ "$cold" = 1 ] || continue
      mode_sizes=$cold_sizes
    fi
    for size in $mode_sizes; do
      for share_percent in "$renames" 0; do
        for tool in folder command-line; do
          ratio=$(echo "$(value "$mode" "$size" "$share_percent" "$tool-a" 5) / $(value "$mode" "$size" "$share_percent" "$tool" 5)" | bc -l)
          printf '| %s %s pass with -a ≤ 1.05 × without, %s files, %s%% renames | %.3f | %s |\n' "$mode" "$tool" "$size" "$share_percent" "$ratio" "$(verdict "$ratio" 1.05)"
        done
      done
    done
  done
  ratio=$(echo "${small[folder]} / ${small[folder-off]}" | bc -l)
  printf '| folder pass, 100 files: within 1.1 × of no read-ahead | %.2f | %s |\n' "$ratio" "$(verdict "$ratio" 1.1)"
  if [ -n "$before" ]; then
    ratio=$(echo "${small[folder]} / ${small[before]}" | bc -l)
    printf '| folder pass, 100 files: no slower than before (within 1.05 ×) | %.2f | %s |\n' "$ratio" "$(verdict "$ratio" 1.05)"
  fi
} >"$report"
cat "$report"
