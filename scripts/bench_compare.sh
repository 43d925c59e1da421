#!/usr/bin/env bash
# Prints every figure of one benchmark run against another, as new/base ratios, or with a
# single run the ratios within it (the tables bench.sh ends with):
#   scripts/bench_compare.sh build/bench/<base run> build/bench/<new run>
#   scripts/bench_compare.sh build/bench/<run>
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 1 ] && [ $# -ne 2 ]; then
  echo "usage: scripts/bench_compare.sh [BASE_RUN] NEW_RUN (directories scripts/bench.sh wrote)" >&2
  exit 2
fi
cmake --build --preset release --target bench_report >/dev/null
build/release/bench/bench_report "$@"
