#!/usr/bin/env bash
# bench/run.sh: times Dovrin's folder pass and command-line pass against the floor (baseline.c)
# and against `file --mime-type`, on corpora in /dev/shm, and checks the targets.
#   BENCH_ROUNDS  timed runs of each tool per corpus (default 5); the median counts
#   BENCH_SIZES   corpus sizes (default "10000 100000")
#   BENCH_RENAMES percent of files that need a rename in the renaming corpora (default 10)
#   BENCH_FILE    0 leaves out `file`, whose runs take most of the time (default 1)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${BENCH_ROUNDS:-5}
sizes=${BENCH_SIZES:-"10000 100000"}
renames=${BENCH_RENAMES:-10}
with_file=${BENCH_FILE:-1}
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
    baseline) "$@" "$out/baseline" "$folder" ;;
    file) (cd "$folder" && xargs -0 -a "$list" "$@" file --mime-type >/dev/null) ;;
  esac
}

tools=(folder command-line baseline)
[ "$with_file" = 1 ] && tools+=(file)

median() { LC_ALL=C sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

results=$out/results.tsv
printf 'size\trenames\ttool\tseconds\tmicroseconds_per_file\tpeak_rss_kib\n' >"$results"
for size in $sizes; do
  for share in "$renames" 0; do
    corpus=$shm/corpus-$size-$share
    "$out/make_corpus" "$corpus" "$size" "$share"
    list=$shm/list-$size-$share
    (cd "$corpus" && printf '%s\0' *) >"$list"
    declare -A times=() memory=()
    for ((round = 0; round < rounds; round++)); do
      # Alternate the order, so no tool always runs first or after the same one.
      for ((i = 0; i < ${#tools[@]}; i++)); do
        tool=${tools[(i + round) % ${#tools[@]}]}
        rm -rf "$shm/work"
        cp -a "$corpus" "$shm/work"  # a fresh copy for every run, outside the timing
        start=$EPOCHREALTIME
        run_tool "$tool" "$shm/work" "$list"
        end=$EPOCHREALTIME
        times[$tool]+="$(echo "$end - $start" | bc) "
      done
    done
    # Peak memory of the program itself (each run of it, for xargs), in runs of their own.
    for tool in "${tools[@]}"; do
      rm -rf "$shm/work" "$shm/rss"
      cp -a "$corpus" "$shm/work"
      run_tool "$tool" "$shm/work" "$list" /usr/bin/time -a -o "$shm/rss" -f %M
      memory[$tool]=$(sort -n "$shm/rss" | tail -n 1)
    done
    for tool in "${tools[@]}"; do
      seconds=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | median)
      rss=${memory[$tool]}
      printf '%s\t%s\t%s\t%.4f\t%.3f\t%s\n' "$size" "$share" "$tool" "$seconds" \
        "$(echo "$seconds * 1000000 / $size" | bc -l)" "$rss" >>"$results"
    done
    unset times memory
    rm -rf "$corpus" "$list"
  done
done

# ---- Report and targets ----
value() { awk -F'\t' -v s="$1" -v r="$2" -v t="$3" -v c="$4" \
  '$1 == s && $2 == r && $3 == t { print $c }' "$results"; }
big=$(tr ' ' '\n' <<<"$sizes" | grep . | sort -n | tail -n 1)
small=$(tr ' ' '\n' <<<"$sizes" | grep . | sort -n | head -n 1)
report=$out/results.md
{
  echo "Measured $(date -u +%Y-%m-%d) on $(nproc) cores of $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), Linux $(uname -r), corpus on tmpfs; median of $rounds runs."
  echo
  echo "| files | renames | tool | median s | µs per file | × baseline | peak RSS KiB |"
  echo "|---:|---:|---|---:|---:|---:|---:|"
  tail -n +2 "$results" | while IFS=$'\t' read -r size share tool seconds per rss; do
    base=$(value "$size" "$share" baseline 4)
    printf '| %s | %s%% | %s | %s | %s | %.2f | %s |\n' "$size" "$share" "$tool" "$seconds" "$per" \
      "$(echo "$seconds / $base" | bc -l)" "$rss"
  done
  echo
  echo "| target | measured | verdict |"
  echo "|---|---:|---|"
  verdict() { if [ "$(echo "$2 <= $3" | bc -l)" = 1 ]; then echo pass; else echo MISS; fi; }
  for share in "$renames" 0; do
    ratio=$(echo "$(value "$big" "$share" folder 4) / $(value "$big" "$share" baseline 4)" | bc -l)
    printf '| folder pass ≤ 1.15 × baseline, %s files, %s%% renames | %.2f | %s |\n' "$big" "$share" "$ratio" "$(verdict x "$ratio" 1.15)"
    ratio=$(echo "$(value "$big" "$share" command-line 4) / $(value "$big" "$share" baseline 4)" | bc -l)
    printf '| command-line pass ≤ 1.5 × baseline, %s files, %s%% renames | %.2f | %s |\n' "$big" "$share" "$ratio" "$(verdict x "$ratio" 1.5)"
    for tool in folder command-line; do
      growth=$(echo "$(value "$big" "$share" "$tool" 5) / $(value "$small" "$share" "$tool" 5)" | bc -l)
      printf '| %s pass: time per file at %s within 1.2 × of %s, %s%% renames | %.2f | %s |\n' "$tool" "$big" "$small" "$share" "$growth" "$(verdict x "$growth" 1.2)"
      grown=$(( $(value "$big" "$share" "$tool" 6) - $(value "$small" "$share" "$tool" 6) ))
      printf '| %s pass: peak RSS at %s within 1024 KiB of %s, %s%% renames | %d KiB | %s |\n' "$tool" "$big" "$small" "$share" "$grown" "$(verdict x "$grown" 1024)"
    done
  done
} >"$report"
cat "$report"
