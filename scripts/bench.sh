#!/usr/bin/env bash
# Builds the release preset and measures it: the Google Benchmark suite in bench/ (medians of 9
# repetitions interleaved at random, on one core) and callgrind's instructions per sample for
# 256-sample blocks.
# Each run goes to build/bench/<UTC time>/ as benchmarks.json and instructions.json; the ratios
# within the run are printed at the end. Compare two runs with scripts/bench_compare.sh.
# Extra arguments go to the benchmark program, e.g. --benchmark_filter=gate/kernel.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target se_bench gate_instructions bench_report

bin=build/release/bench
run=build/bench/$(date -u +%Y%m%dT%H%M%SZ)
mkdir -p "$run"

pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$(($(nproc) - 1))"); fi
"${pin[@]}" "$bin/se_bench" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.05 \
  --benchmark_out="$run/benchmarks.json" --benchmark_out_format=json "$@"

# Instructions per sample of what `toggle` names, over the blocks gate_instructions runs.
count_instructions() {
  local mode=$1 toggle=$2 log="$run/callgrind.$1.log"
  valgrind --tool=callgrind --callgrind-out-file="$run/callgrind.$mode.out" \
    --toggle-collect="$toggle" "$bin/gate_instructions" "$mode" >"$log" 2>&1
  local instructions samples
  instructions=$(awk '/^summary:/ {print $2}' "$run/callgrind.$mode.out")
  samples=$(awk '/^samples / {print $2}' "$log")
  grep '^kernel ' "$log" >&2
  awk -v i="$instructions" -v s="$samples" 'BEGIN {printf "%.4f", i / s}'
}
entry=$(count_instructions entry 'ProcessEntry')
kernel=$(count_instructions kernel 'tovrin::Gate(*')
printf '{\n  "ProcessEntry/Tovrin/256": %s,\n  "kernel/256": %s\n}\n' "$entry" "$kernel" \
  >"$run/instructions.json"

echo "== run written to $run"
"$bin/bench_report" "$run"
