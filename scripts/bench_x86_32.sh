#!/usr/bin/env bash
# The 32-bit x86 build's gate against the 64-bit build's. A 32-bit and a 64-bit routine cannot
# share a process, so the two benchmark programs run alternately on one core: in each of ROUNDS
# rounds (default 9) every benchmark runs in one program, then at once in the other (which goes
# first swaps every round), and gives one ratio of the 32-bit time to the 64-bit time, each the
# median of 5 repetitions. The figure is the median of the rounds' ratios; their spread is
# printed beside it.
# The argument replaces the list of benchmarks, e.g. 'gate/kernel/separate/zeros0/256'.
# The round files go to build/bench/<UTC time>-x86-32/. SE_BENCH_32 and SE_BENCH_64 name other
# programs to compare (builds of another commit, say) in place of the two built here.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(($(nproc) < 6 ? $(nproc) : 6))
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target se_bench
# The x86-32 preset with the benchmarks, in a tree of its own so that the preset's own build
# (tests, no benchmarks) stays as it is.
cmake --preset x86-32 -B build/x86-32-bench -DSE_BUILD_BENCHMARKS=ON -DSE_BUILD_TESTS=OFF \
  >/dev/null
cmake --build build/x86-32-bench -j "$jobs" --target se_bench

benchmarks=(${1:-gate/kernel/separate/zeros50/256 gate/kernel/separate/zeros50/1024
  gate/kernel/aliased/zeros50/256 gate/kernel/aliased/zeros50/1024})
rounds=${ROUNDS:-9}
program_32=${SE_BENCH_32:-build/x86-32-bench/bench/se_bench}
program_64=${SE_BENCH_64:-build/release/bench/se_bench}
run=build/bench/$(date -u +%Y%m%dT%H%M%SZ)-x86-32
mkdir -p "$run"
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$(($(nproc) - 1))"); fi

# Appends "<benchmark> <median ns>" to `out` for one program's run of one benchmark.
measure() {
  local program=$1 benchmark=$2 out=$3
  "${pin[@]}" "$program" --benchmark_filter="^$benchmark\$" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.1 \
    --benchmark_format=json 2>/dev/null | tee -a "$out.json" |
    awk -F'"' '/"aggregate_name": "median"/ {median = 1}
               /"real_time":/ && median {split($3, v, /[:,] */); print b, v[2] + 0; median = 0}' \
      b="$benchmark" >>"$out.txt"
}

for round in $(seq 1 "$rounds"); do
  for benchmark in "${benchmarks[@]}"; do
    if [ $((round % 2)) -eq 1 ]; then order=(32 64); else order=(64 32); fi
    for bits in "${order[@]}"; do
      if [ "$bits" = 32 ]; then program=$program_32; else program=$program_64; fi
      measure "$program" "$benchmark" "$run/round$round.$bits"
    done
  done
done

echo "== rounds written to $run"
printf '%-40s %10s %10s %8s %8s %8s\n' benchmark "32-bit ns" "64-bit ns" ratio min max
for round in $(seq 1 "$rounds"); do
  join <(sort "$run/round$round.32.txt") <(sort "$run/round$round.64.txt")
done | awk '{ t32[$1] = t32[$1] " " $2; t64[$1] = t64[$1] " " $3; r[$1] = r[$1] " " $2 / $3 }
  function median(list,   v, n, i, j, x) {
    n = split(list, v, " ")
    for (i = 2; i <= n; ++i) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; --j) v[j + 1] = v[j]; v[j + 1] = x }
    lo = v[1]; hi = v[n]
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  END { for (b in r) { m32 = median(t32[b]); m64 = median(t64[b]); m = median(r[b]);
          printf "%-40s %10.1f %10.1f %8.3f %8.3f %8.3f\n", b, m32, m64, m, lo, hi } }' | sort
