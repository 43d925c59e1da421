#!/usr/bin/env bash
# Runs every fuzz target of build/fuzz for a bounded time, starting from its corpus in
# fuzz/corpus/<target>. Fails on any finding, which libFuzzer writes to
# build/fuzz/findings/<target>/ (add it to the corpus once its fault is fixed).
#   scripts/fuzz.sh [SECONDS_PER_TARGET]     (default 60)
# The targets run at the same time, each for that long: the run takes the time of one.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=()
pids=()
for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  binary=build/fuzz/fuzz/$target
  [ -x "$binary" ] || { echo "fuzz: $binary is missing; build the fuzz preset first" >&2; exit 1; }
  # New inputs go to a scratch folder: the repository's corpus changes only by hand.
  scratch=build/fuzz/scratch/$target
  findings=build/fuzz/findings/$target
  mkdir -p "$scratch" "$findings"
  echo "== fuzz: $target for ${seconds}s"
  "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$scratch" "$corpus" >"build/fuzz/findings/$target.log" 2>&1 &
  targets+=("$target")
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  findings=build/fuzz/findings/$target
  log=build/fuzz/findings/$target.log
  if ! wait "${pids[$i]}" || [ -n "$(ls -A "$findings")" ]; then
    tail -n 60 "$log" >&2
    echo "fuzz: $target found a fault; the input is in $findings/, the log in $log" >&2
    failed=1
    continue
  fi
  echo "== fuzz: $target done"
  grep -E '^#[0-9]+.*(DONE|pulse)' "$log" | tail -n 1
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$log"
done
exit "$failed"
