#!/usr/bin/env bash
# Cross-builds libsndfile for 32-bit Windows as a static library, from Debian's source package
# (Debian ships no Windows build of it), and installs it into <prefix>. Does nothing when
# <prefix> already holds it, so it is built once per machine and build folder.
#   scripts/build-libsndfile-win32.sh <prefix>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:?usage: $0 <prefix>}
[ -f "$prefix/lib/libsndfile.a" ] && [ -f "$prefix/lib/pkgconfig/sndfile.pc" ] && exit 0

work="$prefix.work"
rm -rf "$work"
mkdir -p "$work"
echo "Building libsndfile for 32-bit Windows into $prefix (once)"
(cd "$work" && apt-get source -qq libsndfile >/dev/null 2>"$work/source.log") || {
  cat "$work/source.log" >&2
  echo "error: cannot fetch Debian's libsndfile source package; scripts/setup.sh adds the" \
       "source index it needs (apt-get update after a deb-src entry)" >&2
  exit 1
}
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libsndfile-*' | head -n 1)
# WAV, AIFF and the other formats libsndfile reads without further libraries.
cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-win32.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF \
  -DBUILD_REGTEST=OFF >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
rm -rf "$work"
