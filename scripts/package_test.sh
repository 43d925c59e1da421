#!/usr/bin/env bash
# The SDK as a module author gets it. Installs the release build into a scratch prefix and
# checks what was installed; builds the example module and a freshly generated skeleton against
# that prefix; builds the example again with the SDK's sources embedded (add_subdirectory,
# FetchContent); checks every plug-in built with `sehost validate` from that prefix. Needs
# build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build/package
prefix=$work/prefix
sehost=$prefix/bin/sehost
jobs=$(nproc)
started=$(date +%s%N)

fail() {
  echo "package test: $*" >&2
  exit 1
}

# Authors' builds treat warnings as errors here, so that the SDK's headers must be clean.
author_configure() { # source build [cmake arguments...]
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    "${@:3}" >"$2.configure.log" || { cat "$2.configure.log"; fail "configuring $1 failed"; }
}

# The file exists under its own name, exports `main` alone, and passes the host's checks.
check_plugin() {
  [ -f "$1" ] || fail "$1 was not built"
  local exports
  exports=$(nm -D --defined-only "$1" | awk '{print $3}')
  [ "$exports" = main ] || fail "$1 exports '$(echo $exports)' instead of main alone"
  "$sehost" validate "$1" >"$1.validate.log" || { cat "$1.validate.log"; fail "sehost validate failed $1"; }
}

[ -x build/release/bin/sehost ] || fail "build the release preset first (scripts/build.sh)"
rm -rf "$work"
mkdir -p "$work"

echo "== package: install into $prefix"
cmake --install build/release --prefix "$prefix" >/dev/null

# Exactly the SDK: the framework's headers and library, the package, se_add_plugin and its
# linker inputs, sehost. Nothing of the tests, the tools' sources or third-party code.
expected=$(
  {
    for header in se_sdk/*.h; do echo "include/se_sdk/${header#se_sdk/}"; done
    for input in cmake/plugin_exports.*; do echo "lib/cmake/ModuleSDK/${input#cmake/}"; done
    printf '%s\n' bin/sehost lib/libse_sdk.a lib/cmake/ModuleSDK/SeAddPlugin.cmake \
      lib/cmake/ModuleSDK/ModuleSDKConfig.cmake lib/cmake/ModuleSDK/ModuleSDKConfigVersion.cmake \
      lib/cmake/ModuleSDK/ModuleSDKTargets.cmake lib/cmake/ModuleSDK/ModuleSDKTargets-release.cmake \
      lib/cmake/ModuleSDK/SeAddLv2Bundle.cmake
    for source in host/lv2_bridge/*.h host/lv2_bridge/*.cpp host/lv2_bridge/*.map \
      host/lv2_bridge/platform/*.cpp; do
      echo "lib/cmake/ModuleSDK/lv2_bridge/${source#host/lv2_bridge/}"
    done
    # The plug-ins' LV2 bundles, where the build found the LV2 headers.
    for bundle in build/release/plugins/lv2/*.lv2; do
      [ -d "$bundle" ] || continue
      for file in "$bundle"/*; do echo "lib/lv2/${file#build/release/plugins/lv2/}"; done
    done
  } | sort
)
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] ||
  fail "installed files differ from the SDK's (< expected, > installed):
$(diff <(echo "$expected") <(echo "$installed") || true)"

# An LV2 bundle the installed package built: its files, its Turtle valid where lv2_validate is
# installed, and where lv2apply is, its render of a sine the samples sehost render makes of it
# (float WAV files both, their last 4 bytes a frame the samples). Control values go to sehost
# render as the pin changes at clock 0 in EVENTS.
check_bundle() { # folder-of-bundles name uri [events]
  local bundle=$1/$2.lv2 log=$work/$2.lv2 frames=4800
  [ -d "$root/build/release/plugins/lv2" ] || return 0  # built without the LV2 headers
  for file in manifest.ttl "$2.ttl" "$2.so" "$2_lv2.so"; do
    [ -f "$bundle/$file" ] || fail "$bundle/$file was not built"
  done
  if command -v lv2_validate >/dev/null; then
    lv2_validate "$bundle"/*.ttl >"$log.validate.log" 2>&1 && grep -q "Found 0 errors" "$log.validate.log" ||
      { cat "$log.validate.log"; fail "lv2_validate refused $bundle"; }
  fi
  command -v lv2apply >/dev/null || return 0
  mkdir -p "$log.render"
  printf '%s' "${4:-}" >"$log.render/events.txt"
  "$sehost" render "$bundle/$2.so" -i 0=gen:sine:440:0.5 -o 0="$log.render/in.wav" \
    --frames $frames >/dev/null 2>&1 || fail "sehost render made no input for $2"
  "$sehost" render "$bundle/$2.so" -i 0="$log.render/in.wav" -o Output="$log.render/ref.wav" \
    --events "$log.render/events.txt" >/dev/null 2>&1 || fail "sehost render failed on $2"
  LV2_PATH=$1 lv2apply -i "$log.render/in.wav" -o "$log.render/out.wav" "$3" ||
    fail "lv2apply failed on $bundle"
  cmp -s <(tail -c $((frames * 4)) "$log.render/ref.wav") <(tail -c $((frames * 4)) "$log.render/out.wav") ||
    fail "lv2apply's render through $bundle differs from sehost render's"
}

# Each installed header compiles on its own at full warnings, and reaches nothing outside the
# installed headers but the C++ standard library.
include_dir=$prefix/include/se_sdk
standard_headers=$(echo '#include <bits/stdc++.h>' | c++ -std=c++17 -M -x c++ - | tr ' \\' '\n\n' |
  grep '^/' | xargs -r realpath | sort -u)
for header in "$include_dir"/*.h; do
  name=$(basename "$header")
  echo "#include \"$name\"" | c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only \
    -I"$include_dir" -x c++ - || fail "installed $name does not compile cleanly as C++17"
  outside=$(echo "#include \"$name\"" | c++ -std=c++17 -M -I"$include_dir" -x c++ - |
    tr ' \\' '\n\n' | grep '^/' | xargs -r realpath | sort -u | grep -v "^$include_dir/" |
    comm -23 - <(echo "$standard_headers") || true)
  [ -z "$outside" ] || fail "installed $name includes headers from outside the SDK: $outside"
done
echo '#include "se_module_abi.h"' | cc -std=c11 -Wall -Wextra -Wpedantic -Werror -fsyntax-only \
  -I"$include_dir" -x c - || fail "installed se_module_abi.h does not compile cleanly as C11"

echo "== package: the example, built against the installed package"
author_configure examples/sample_hold "$work/example" -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/example" -j "$jobs" >/dev/null || fail "building the example failed"
check_plugin "$work/example/plugins/SampleHold.so"
check_bundle "$work/example/plugins/lv2" SampleHold 'urn:se-module:Example%20Sample%20and%20Hold' \
  '0 1 static 0x41200000'  # Period (ms): its default, 10
cat "$work/example/plugins/SampleHold.so.validate.log"

echo "== package: a new module from sehost new, built against the installed package"
(cd "$work" && "$sehost" new fresh_module) >/dev/null
author_configure "$work/fresh_module" "$work/fresh_module/build" -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/fresh_module/build" -j "$jobs" >/dev/null || fail "building the skeleton failed"
check_plugin "$work/fresh_module/build/plugins/fresh_module.so"
check_bundle "$work/fresh_module/build/plugins/lv2" fresh_module urn:se-module:fresh_module
ctest --test-dir "$work/fresh_module/build" --no-tests=error --output-on-failure >/dev/null ||
  fail "the skeleton's own test failed"

for embed in add_subdirectory FetchContent; do
  echo "== package: the example, with the SDK embedded through $embed"
  author_configure tests/package "$work/$embed" -DSE_SDK_SOURCE_DIR="$root" -DSE_EMBED="$embed"
  cmake --build "$work/$embed" -j "$jobs" >/dev/null || fail "building with $embed failed"
  check_plugin "$work/$embed/plugins/SampleHold.so"
done

elapsed_ms=$((($(date +%s%N) - started) / 1000000))
echo "== package: passed in $((elapsed_ms / 1000)).$(printf %03d $((elapsed_ms % 1000))) s"
