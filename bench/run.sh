#!/usr/bin/env bash
# bench/run.sh: times Dovrin's folder pass and command-line pass against the floor (baseline.c)
# and against `file --mime-type`, on corpora in /dev/shm, and checks the targets.
#   BENCH_ROUNDS  timed runs of each tool per corpus (default 5); the median counts
#   BENCH_SIZES   corpus sizes (default "10000 100000")
#   BENCH_RENAMES percent of files that need a rename in the renaming corpora (default 10)
#   BENCH_FILE    0 leaves out `file`, whose runs take most of the time (default 1)
#   BENCH_COLD    1 adds the cold runs: the corpora on a disk file system (under build/, which
#                 must not be tmpfs), the page cache dropped before every timed run (root
#                 only), against the sequential baseline and a parallel reader (parallel_reader.c)
#   BENCH_SMALL   rounds of the 100-file folder, with and without the read-ahead (default 51)
# Each pass runs also with -a (folder-a, command-line-a), which must stay within 5 % of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${BENCH_ROUNDS:-5}
sizes=${BENCH_SIZES:-"10000 100000"}
renames=${BENCH_RENAMES:-10}
with_file=${BENCH_FILE:-1}
cold=${BENCH_COLD:-0}
small_rounds=${BENCH_SMALL:-51}
out=$root/bench/out
mkdir -p "$out"
shm=$(mktemp -d /dev/shm/dovrin-bench.XXXXXX)
trap 'rm -rf "$shm"' EXIT

cd "$root"
cmake --preset native >/dev/null
cmake --build --preset native --target dovrin >/dev/null
dovrin=$root/build/native/dovrin
cc -O2 -o "$out/baseline" "$root/bench/baseline.c"
cc -O2 -o "$out/make_corpus" "$root/bench/make_corpus.c"
cc -O2 -pthread -o "$out/parallel_reader" "$root/bench/parallel_reader.c"
if [ "$cold" = 1 ]; then
  if [ "$(id -u)" != 0 ] || ! { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    echo "cold runs need root, to drop the page cache (/proc/sys/vm/drop_caches): skipped"
    cold=0
  else
    disk=$(mktemp -d "$root/build/bench-cold.XXXXXX")
    trap 'rm -rf "$shm" "$disk"' EXIT
    disk_type=$(df --output=fstype "$disk" | tail -n 1)
    if [ "$disk_type" = tmpfs ] || [ "$disk_type" = ramfs ]; then
      echo "cold runs need a disk file system; $disk is on $disk_type: skipped"
      cold=0
    fi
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
    baseline) "$@" "$out/baseline" "$folder" ;;
    parallel) "$@" "$out/parallel_reader" "$folder" 16 ;;
    file) (cd "$folder" && xargs -0 -a "$list" "$@" file --mime-type >/dev/null) ;;
  esac
}

median() { LC_ALL=C sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure MODE BASE TOOL...: every size and share, MODE warm or cold (the page cache dropped
# before each timed run), corpora and copies under BASE; one line per tool to $results.
measure() {
  local mode=$1 base=$2
  shift 2
  local tools=("$@") size share corpus list round i tool start end
  for size in $sizes; do
    for share in "$renames" 0; do
      corpus=$base/corpus-$size-$share
      "$out/make_corpus" "$corpus" "$size" "$share"
      list=$base/list-$size-$share
      (cd "$corpus" && printf '%s\0' *) >"$list"
      declare -A times=() memory=()
      for ((round = 0; round < rounds; round++)); do
        # Alternate the order, so no tool always runs first or after the same one.
        for ((i = 0; i < ${#tools[@]}; i++)); do
          tool=${tools[(i + round) % ${#tools[@]}]}
          rm -rf "$base/work"
          cp -a "$corpus" "$base/work"  # a fresh copy for every run, outside the timing
          if [ "$mode" = cold ]; then sync; echo 3 >/proc/sys/vm/drop_caches; fi
          start=$EPOCHREALTIME
          run_tool "$tool" "$base/work" "$list"
          end=$EPOCHREALTIME
          times[$tool]+="$(echo "$end - $start" | bc) "
        done
      done
      # Peak memory of the program itself (each run of it, for xargs), in runs of their own.
      for tool in "${tools[@]}"; do
        rm -rf "$base/work" "$base/rss"
        cp -a "$corpus" "$base/work"
        if [ "$mode" = cold ]; then sync; echo 3 >/proc/sys/vm/drop_caches; fi
        run_tool "$tool" "$base/work" "$list" /usr/bin/time -a -o "$base/rss" -f %M
        memory[$tool]=$(sort -n "$base/rss" | tail -n 1)
      done
      for tool in "${tools[@]}"; do
        seconds=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | median)
        printf '%s\t%s\t%s\t%s\t%.4f\t%.3f\t%s\n' "$mode" "$size" "$share" "$tool" "$seconds" \
          "$(echo "$seconds * 1000000 / $size" | bc -l)" "${memory[$tool]}" >>"$results"
      done
      unset times memory
      rm -rf "$corpus" "$list" "$base/work"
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
warm_tools=(folder folder-a command-line command-line-a baseline)
[ "$with_file" = 1 ] && warm_tools+=(file)
measure warm "$shm" "${warm_tools[@]}"
[ "$cold" = 1 ] && measure cold "$disk" folder folder-a folder-off command-line command-line-a \
  baseline parallel

# Whether the read-ahead starts where it should: on a folder whose files the cache does not
# hold, and not on one it holds (the folder pass and the command-line pass alike).
if [ "$cold" = 1 ]; then
  probe=$disk/probe
  "$out/make_corpus" "$probe" 10000 0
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
for ((round = 0; round < small_rounds; round++)); do
  for tool in folder folder-off; do
    rm -rf "$shm/work"
    cp -a "$shm/small" "$shm/work"
    start=$EPOCHREALTIME
    run_tool "$tool" "$shm/work" /dev/null
    end=$EPOCHREALTIME
    small[$tool]+="$(echo "$end - $start" | bc) "
  done
done
small_on=$(tr ' ' '\n' <<<"${small[folder]}" | grep . | median)
small_off=$(tr ' ' '\n' <<<"${small[folder-off]}" | grep . | median)

# ---- Report and targets ----
value() { awk -F'\t' -v m="$1" -v s="$2" -v r="$3" -v t="$4" -v c="$5" \
  '$1 == m && $2 == s && $3 == r && $4 == t { print $c }' "$results"; }
big=$(tr ' ' '\n' <<<"$sizes" | grep . | sort -n | tail -n 1)
small_size=$(tr ' ' '\n' <<<"$sizes" | grep . | sort -n | head -n 1)
report=$out/results.md
machine="$(nproc) cores of $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), Linux $(uname -r)"
verdict() { if [ "$(echo "$1 <= $2" | bc -l)" = 1 ]; then echo pass; else echo MISS; fi; }
table() {  # table MODE
  echo "| files | renames | tool | median s | µs per file | × baseline | peak RSS KiB |"
  echo "|---:|---:|---|---:|---:|---:|---:|"
  awk -F'\t' -v m="$1" 'NR > 1 && $1 == m' "$results" |
    while IFS=$'\t' read -r mode size share tool seconds per rss; do
      base=$(value "$mode" "$size" "$share" baseline 5)
      printf '| %s | %s%% | %s | %s | %s | %.2f | %s |\n' "$size" "$share" "$tool" "$seconds" \
        "$per" "$(echo "$seconds / $base" | bc -l)" "$rss"
    done
}
{
  echo "Measured $(date -u +%Y-%m-%d) on $machine; median of $rounds runs."
  echo
  echo "Warm (corpus on tmpfs; -a = with the common types):"
  echo
  table warm
  if [ "$cold" = 1 ]; then
    echo
    echo "Cold (corpus on $disk_type, $(df --output=source "$disk" | tail -n 1); page cache dropped before every run; parallel = parallel_reader, 16 threads; folder-off = DOVRIN_READ_AHEAD=0; -a = with the common types):"
    echo
    table cold
  fi
  echo
  printf '100-file folder, median of %s runs: %s s with the read-ahead, %s s without\n' \
    "$small_rounds" "$small_on" "$small_off"
  echo
  echo "| target | measured | verdict |"
  echo "|---|---:|---|"
  for share in "$renames" 0; do
    ratio=$(echo "$(value warm "$big" "$share" folder 5) / $(value warm "$big" "$share" baseline 5)" | bc -l)
    printf '| folder pass ≤ 1.15 × baseline, %s files, %s%% renames | %.2f | %s |\n' "$big" "$share" "$ratio" "$(verdict "$ratio" 1.15)"
    ratio=$(echo "$(value warm "$big" "$share" command-line 5) / $(value warm "$big" "$share" baseline 5)" | bc -l)
    printf '| command-line pass ≤ 1.5 × baseline, %s files, %s%% renames | %.2f | %s |\n' "$big" "$share" "$ratio" "$(verdict "$ratio" 1.5)"
    for tool in folder command-line; do
      growth=$(echo "$(value warm "$big" "$share" "$tool" 6) / $(value warm "$small_size" "$share" "$tool" 6)" | bc -l)
      printf '| %s pass: time per file at %s within 1.2 × of %s, %s%% renames | %.2f | %s |\n' "$tool" "$big" "$small_size" "$share" "$growth" "$(verdict "$growth" 1.2)"
      grown=$(( $(value warm "$big" "$share" "$tool" 7) - $(value warm "$small_size" "$share" "$tool" 7) ))
      printf '| %s pass: peak RSS at %s within 1024 KiB of %s, %s%% renames | %d KiB | %s |\n' "$tool" "$big" "$small_size" "$share" "$grown" "$(verdict "$grown" 1024)"
    done
  done
  if [ "$cold" = 1 ]; then
    for tool in folder command-line; do
      started_cold=${started[$tool-cold]} started_warm=${started[$tool-warm]}
      printf '| %s pass, 10000 files not in the cache: the read-ahead starts | %s threads | %s |\n' "$tool" "$started_cold" "$([ "$started_cold" -gt 0 ] && echo pass || echo MISS)"
      printf '| %s pass, the same files in the cache: it does not start | %s threads | %s |\n' "$tool" "$started_warm" "$([ "$started_warm" -eq 0 ] && echo pass || echo MISS)"
    done
  fi
  # The common types cost the pass nothing that shows: -a within 5 % of the run without it.
  modes=(warm)
  [ "$cold" = 1 ] && modes+=(cold)
  for mode in "${modes[@]}"; do
    for size in $sizes; do
      for share in "$renames" 0; do
        for tool in folder command-line; do
          ratio=$(echo "$(value "$mode" "$size" "$share" "$tool-a" 5) / $(value "$mode" "$size" "$share" "$tool" 5)" | bc -l)
          printf '| %s %s pass with -a ≤ 1.05 × without, %s files, %s%% renames | %.3f | %s |\n' "$mode" "$tool" "$size" "$share" "$ratio" "$(verdict "$ratio" 1.05)"
        done
      done
    done
  done
  ratio=$(echo "$small_on / $small_off" | bc -l)
  printf '| folder pass, 100 files: within 1.1 × of no read-ahead | %.2f | %s |\n' "$ratio" "$(verdict "$ratio" 1.1)"
  if [ "$cold" = 1 ]; then
    for size in $sizes; do
      # The targets at the largest size; within 1.5 × of them at any smaller one.
      slack=1; [ "$size" = "$big" ] || slack=1.5
      for share in "$renames" 0; do
        folder=$(value cold "$size" "$share" folder 5)
        ratio=$(echo "$folder / $(value cold "$size" "$share" parallel 5)" | bc -l)
        printf '| cold folder pass ≤ %s × parallel reader, %s files, %s%% renames | %.2f | %s |\n' "$(echo "1.3 * $slack" | bc -l | sed 's/0*$//; s/\.$//')" "$size" "$share" "$ratio" "$(verdict "$ratio" "$(echo "1.3 * $slack" | bc -l)")"
        speedup=$(echo "$(value cold "$size" "$share" baseline 5) / $folder" | bc -l)
        printf '| cold folder pass ≥ %s × faster than baseline, %s files, %s%% renames | %.2f | %s |\n' "$(echo "3 / $slack" | bc -l | sed 's/0*$//; s/\.$//')" "$size" "$share" "$speedup" "$(verdict "$(echo "3 / $slack" | bc -l)" "$speedup")"
      done
    done
  fi
} >"$report"
cat "$report"
