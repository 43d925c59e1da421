#!/usr/bin/env bash
# Builds every preset and runs its whole test suite. Fails if any preset fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
jobs=$(nproc)
# asan: the suite under AddressSanitizer and UndefinedBehaviorSanitizer (all but sehost validate's
# own tests); release also runs the corpus under valgrind's memcheck and the clock-wrap soak;
# fuzz replays the corpus.
for preset in release debug x86-32 win32 asan fuzz; do
  echo "== tests: $preset"
  if ! ctest --preset "$preset" -j "$jobs"; then
    # Wine itself fails now and then as a process ends (seen about once in 40 whole runs, never
    # twice in a row); the failed tests run once more, and fail the run if they fail again.
    [ "$preset" = win32 ] || exit 1
    echo "warning: some win32 tests failed under wine; running the failed ones once more" >&2
    ctest --preset "$preset" --rerun-failed
  fi
done
# Each fuzz target for a bounded time, from its corpus; any finding fails.
scripts/fuzz.sh "${SE_FUZZ_SECONDS:-60}"
# The SDK as an author uses it: installed, and embedded in another project.
scripts/package_test.sh
# The main job as the README shows it, so that its first command keeps working.
echo "== demo"
scripts/demo.sh >build/demo.log 2>&1 || { cat build/demo.log; echo "error: scripts/demo.sh failed" >&2; exit 1; }
