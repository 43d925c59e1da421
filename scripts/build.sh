#!/usr/bin/env bash
# Sets up the machine, then configures and builds every preset (release, debug, x86-32, win32,
# asan, fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
source scripts/compiler_cache.sh
jobs=$(nproc)
for preset in release debug x86-32 win32 asan fuzz; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
done
