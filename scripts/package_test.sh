#!/usr/bin/env bash
# The SDK as a module author gets it. Builds and installs the SDK with the README's commands (the
# sdk preset) into a scratch prefix and checks what was installed; builds the example module and
# a freshly generated skeleton against that prefix, the skeleton through its own presets; shows
# that an author's Debug build stops on a misuse with the diagnostic checks' message and a
# Release build does not check; builds the example again with the SDK's sources embedded
# (add_subdirectory, FetchContent); builds the zoo of modules unlike ours against that prefix;
# checks every plug-in built with `sehost validate` from that prefix, and every LV2 bundle in
# the LV2 hosts installed (lv2_validate, jalv, lv2apply, lv2file). Where the mingw-w64
# compilers are installed, the same for 32-bit Windows: the sdk-win32 package in the prefix's
# i686-w64-mingw32 folder, the skeleton's win32 preset (its test runs
# sehost.exe validate under wine), the example built with the installed toolchain file, and
# their renders against the Linux builds', bit for bit.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler_cache.sh
root=$PWD
work=$root/build/package
prefix=$work/prefix
win_prefix=$prefix/i686-w64-mingw32
sehost=$prefix/bin/sehost
jobs=$(nproc)
started=$(date +%s%N)
# The installed wine runner shares the source tree's wine prefix instead of making one in ~/.cache.
export SE_WINE_DIR=$root/build/wine

fail() {
  echo "package test: $*" >&2
  exit 1
}

milliseconds_since() { echo $((($(date +%s%N) - $1) / 1000000)); }
seconds() { printf '%d.%03d s' $(($1 / 1000)) $(($1 % 1000)); }

# Authors' builds treat warnings as errors here, so that the SDK's headers must be clean.
author_configure() { # source build [cmake arguments...]
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    "${@:3}" >"$2.configure.log" 2>&1 || { cat "$2.configure.log"; fail "configuring $1 failed"; }
}

# The file exists under its own name, exports `main` alone, and passes the host's checks.
check_plugin() {
  [ -f "$1" ] || fail "$1 was not built"
  local exports
  exports=$(nm -D --defined-only "$1" | awk '{print $3}')
  [ "$exports" = main ] || fail "$1 exports '$(echo $exports)' instead of main alone"
  "$sehost" validate "$1" >"$1.validate.log" || { cat "$1.validate.log"; fail "sehost validate failed $1"; }
}

# The files of a package, relative to its prefix: the framework's headers and both builds of its
# library, the package, se_add_plugin, se_add_lv2_bundle and what they use, sehost; nothing of
# the tests, the tools' sources or third-party code.
expected_files() { # sehost's file name, then any further files
  {
    for header in se_sdk/*.h; do echo "include/se_sdk/${header#se_sdk/}"; done
    printf '%s\n' "bin/$1" lib/libse_sdk.a lib/libse_sdk_diagnostics.a \
      lib/cmake/ModuleSDK/SeAddPlugin.cmake lib/cmake/ModuleSDK/ModuleSDKConfig.cmake \
      lib/cmake/ModuleSDK/ModuleSDKConfigVersion.cmake lib/cmake/ModuleSDK/ModuleSDKTargets.cmake \
      lib/cmake/ModuleSDK/ModuleSDKTargets-release.cmake lib/cmake/ModuleSDK/SeAddLv2Bundle.cmake \
      "${@:2}"
    for source in host/lv2_bridge/*.h host/lv2_bridge/*.cpp host/lv2_bridge/*.map \
      host/lv2_bridge/platform/*.cpp; do
      echo "lib/cmake/ModuleSDK/lv2_bridge/${source#host/lv2_bridge/}"
    done
  } | sort
}
check_installed_files() { # prefix, then expected_files' arguments
  local installed expected
  expected=$(expected_files "${@:2}")
  installed=$(cd "$1" && find . -path ./i686-w64-mingw32 -prune -o -type f -print | sed 's|^\./||' | sort)
  [ "$installed" = "$expected" ] ||
    fail "installed files in $1 differ from the SDK's (< expected, > installed):
$(diff <(echo "$expected") <(echo "$installed") || true)"
}

rm -rf "$work"
mkdir -p "$work"

echo "== package: build and install the SDK into $prefix"
install_started=$(date +%s%N)
{
  cmake --preset sdk &&
    cmake --build --preset sdk -j "$jobs" &&
    cmake --install build/sdk --prefix "$prefix"
} >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "building or installing the SDK failed"; }
echo "   built and installed in $(seconds "$(milliseconds_since "$install_started")")"
# The SDK's own plug-ins' LV2 bundles, where the build found the LV2 headers.
bundles=()
for bundle in build/sdk/plugins/lv2/*.lv2; do
  [ -d "$bundle" ] || continue
  for file in "$bundle"/*; do bundles+=("lib/lv2/${file#build/sdk/plugins/lv2/}"); done
done
# sehost's man pages and bash completion, made by the Linux build alone.
shell_files=(share/bash-completion/completions/sehost)
for command in "" -info -lv2-ttl -new -render -patch -validate; do
  shell_files+=("share/man/man1/sehost$command.1")
done
check_installed_files "$prefix" sehost lib/cmake/ModuleSDK/plugin_exports.map "${bundles[@]}" \
  "${shell_files[@]}"

# A jackd of the package test's own, with the dummy backend, for jalv: started at first use and
# ended with the script.
jack_server=se_package_test_$$
jack_pid=
start_jack() {
  [ -z "$jack_pid" ] || return 0
  JACK_DEFAULT_SERVER=$jack_server jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
  jack_pid=$!
  trap 'kill "$jack_pid" 2>/dev/null || true' EXIT
  # Up when a client can connect.
  for _ in $(seq 50); do
    JACK_DEFAULT_SERVER=$jack_server jack_lsp >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  cat "$work/jackd.log"
  fail "jackd with the dummy backend did not start"
}

# An LV2 bundle the installed package built: its files, its Turtle valid where lv2_validate is
# installed; where jalv and jackd are, jalv runs it headless for a second against the dummy
# backend; where lv2apply and lv2file are, their renders of a sine the samples sehost render
# makes of it (float WAV files both, their last 4 bytes a frame the samples). Control values go
# to sehost render as the pin changes at clock 0 in EVENTS.
check_bundle() { # folder-of-bundles name uri [events]
  local bundle=$1/$2.lv2 log=$work/$2.lv2 frames=4800
  [ -d "$root/build/sdk/plugins/lv2" ] || return 0  # built without the LV2 headers
  for file in manifest.ttl "$2.ttl" "$2.so" "$2_lv2.so"; do
    [ -f "$bundle/$file" ] || fail "$bundle/$file was not built"
  done
  if command -v lv2_validate >/dev/null; then
    lv2_validate "$bundle"/*.ttl >"$log.validate.log" 2>&1 && grep -q "Found 0 errors" "$log.validate.log" ||
      { cat "$log.validate.log"; fail "lv2_validate refused $bundle"; }
  fi
  if command -v jalv >/dev/null && command -v jackd >/dev/null && command -v jack_lsp >/dev/null; then
    start_jack
    # Its output controls printed after a second ("monitors") show it ran until then.
    (sleep 1; echo monitors; sleep 0.2) | JACK_DEFAULT_SERVER=$jack_server LV2_PATH=$1 \
      jalv -n "$2" "$3" >"$log.jalv.out" 2>"$log.jalv.err" ||
      { cat "$log.jalv.out" "$log.jalv.err"; fail "jalv failed on $bundle"; }
    grep -q "Block length: 256 frames" "$log.jalv.out" && ! grep -q rror "$log.jalv.err" ||
      { cat "$log.jalv.out" "$log.jalv.err"; fail "jalv did not run $bundle against jackd's dummy backend"; }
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
  # lv2file streams in blocks of its own and clips past 1.0 unless told not to.
  command -v lv2file >/dev/null || return 0
  LV2_PATH=$1 lv2file --ignore-clipping -b 256 -i "$log.render/in.wav" -o "$log.render/file.wav" \
    "$3" >"$log.render/lv2file.log" 2>&1 || { cat "$log.render/lv2file.log"; fail "lv2file failed on $bundle"; }
  cmp -s <(tail -c $((frames * 4)) "$log.render/ref.wav") <(tail -c $((frames * 4)) "$log.render/file.wav") ||
    fail "lv2file's render through $bundle differs from sehost render's"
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
# Authors build with clang too: the framework's headers and the bridge's sources, warnings as errors.
if command -v clang++ >/dev/null; then
  echo "== package: the example again, built with clang"
  author_configure examples/sample_hold "$work/example-clang" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  cmake --build "$work/example-clang" -j "$jobs" >/dev/null || fail "building the example with clang failed"
  check_plugin "$work/example-clang/plugins/SampleHold.so"
  if [ -d "$root/build/sdk/plugins/lv2" ]; then
    [ -f "$work/example-clang/plugins/lv2/SampleHold.lv2/SampleHold_lv2.so" ] ||
      fail "the example's LV2 bundle was not built with clang"
  fi
fi

echo "== package: a new module from sehost new, built through its linux preset"
(cd "$work" && "$sehost" new fresh_module) >/dev/null
(cd "$work/fresh_module" && cmake --workflow --preset linux) >"$work/fresh_module.log" 2>&1 ||
  { cat "$work/fresh_module.log"; fail "the skeleton's linux workflow (configure, build, test) failed"; }
grep -q "100% tests passed, 0 tests failed out of 1$" "$work/fresh_module.log" ||
  { cat "$work/fresh_module.log"; fail "the skeleton's own test did not run"; }
check_plugin "$work/fresh_module/build/linux/plugins/fresh_module.so"
check_bundle "$work/fresh_module/build/linux/plugins/lv2" fresh_module urn:se-module:fresh_module

echo "== package: the zoo of modules unlike ours, built against the installed package"
author_configure tests/package/zoo "$work/zoo" -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/zoo" -j "$jobs" >/dev/null || fail "building the zoo failed"
# One run of their folder, as an author validates a folder of plug-ins.
(cd "$work/zoo" && "$sehost" validate -j "$jobs" plugins) >"$work/zoo.validate.log" ||
  { cat "$work/zoo.validate.log"; fail "sehost validate failed the zoo"; }
grep -E '^(Validating|Summary|All)' "$work/zoo.validate.log"

echo "== package: an author's Debug build has the diagnostic checks, a Release build none"
printf '100 Input streaming\n' >"$work/misuse_events.txt"
for build_type in Debug Release; do
  author_configure tests/package/misuse "$work/misuse-$build_type" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=$build_type
  cmake --build "$work/misuse-$build_type" -j "$jobs" >/dev/null || fail "building the $build_type misuse failed"
  status=0
  "$sehost" render "$work/misuse-$build_type/plugins/misuse.so" -i Input=gen:silence --frames 200 \
    --events "$work/misuse_events.txt" >/dev/null 2>"$work/misuse-$build_type.stderr" || status=$?
  message="se_sdk: AddDelayedCall for clock 99 while SampleClock() is 100"
  if [ $build_type = Debug ]; then
    [ $status -ne 0 ] && grep -qF "$message" "$work/misuse-$build_type.stderr" ||
      { cat "$work/misuse-$build_type.stderr"; fail "the Debug build did not stop with '$message'"; }
    grep -F "$message" "$work/misuse-$build_type.stderr"
  else
    [ $status -eq 0 ] || { cat "$work/misuse-$build_type.stderr"; fail "the Release build stopped (status $status)"; }
  fi
done

for embed in add_subdirectory FetchContent; do
  echo "== package: the example, with the SDK embedded through $embed"
  author_configure tests/package "$work/$embed" -DSE_SDK_SOURCE_DIR="$root" -DSE_EMBED="$embed"
  cmake --build "$work/$embed" -j "$jobs" >/dev/null || fail "building with $embed failed"
  check_plugin "$work/$embed/plugins/SampleHold.so"
done

if command -v i686-w64-mingw32-g++-posix >/dev/null; then
  echo "== package: build and install the SDK for 32-bit Windows into $win_prefix"
  install_started=$(date +%s%N)
  {
    cmake --preset sdk-win32 &&
      cmake --build --preset sdk-win32 -j "$jobs" &&
      cmake --install build/sdk-win32 --prefix "$win_prefix"
  } >"$work/install-win32.log" 2>&1 || { cat "$work/install-win32.log"; fail "building or installing the Windows SDK failed"; }
  echo "   built and installed in $(seconds "$(milliseconds_since "$install_started")")"
  check_installed_files "$win_prefix" sehost.exe lib/cmake/ModuleSDK/toolchain-win32.cmake \
    lib/cmake/ModuleSDK/wine-run.sh

  check_dll() {
    cmake -DOBJDUMP=i686-w64-mingw32-objdump -DDLL="$1" -P tests/sdk/dll_tables/check_dll_tables.cmake ||
      fail "the tables of $1 are not a plug-in DLL's"
  }
  echo "== package: the new module through its win32 preset, validated under wine"
  (cd "$work/fresh_module" && cmake --workflow --preset win32) >"$work/fresh_module-win32.log" 2>&1 ||
    { cat "$work/fresh_module-win32.log"; fail "the skeleton's win32 workflow (configure, build, test) failed"; }
  if command -v wine >/dev/null; then
    grep -q "100% tests passed, 0 tests failed out of 1$" "$work/fresh_module-win32.log" ||
      { cat "$work/fresh_module-win32.log"; fail "the skeleton's test did not validate the DLL"; }
  fi
  check_dll "$work/fresh_module/build/win32/plugins/fresh_module.dll"

  echo "== package: the example, built with the installed toolchain file"
  author_configure examples/sample_hold "$work/example-win32" \
    -DCMAKE_TOOLCHAIN_FILE="$win_prefix/lib/cmake/ModuleSDK/toolchain-win32.cmake"
  cmake --build "$work/example-win32" -j "$jobs" >/dev/null || fail "building the example for Windows failed"
  check_dll "$work/example-win32/plugins/SampleHold.dll"

  if command -v wine >/dev/null; then
    echo "== package: the Windows DLLs render the Linux builds' bits"
    wine_run=$win_prefix/lib/cmake/ModuleSDK/wine-run.sh
    render_both() { # name, Linux plug-in, Windows plug-in, render arguments...
      local dir=$work/renders/$1
      mkdir -p "$dir"
      "$sehost" render "$2" -o Output="$dir/linux.wav" "${@:4}" >/dev/null ||
        fail "rendering $2 failed"
      "$wine_run" "$win_prefix/bin/sehost.exe" render "$3" -o Output="$dir/windows.wav" "${@:4}" \
        >/dev/null || fail "rendering $3 under wine failed"
      cmp "$dir/linux.wav" "$dir/windows.wav" || fail "$3 renders other bits than $2"
    }
    render_both skeleton "$work/fresh_module/build/linux/plugins/fresh_module.so" \
      "$work/fresh_module/build/win32/plugins/fresh_module.dll" -i Input=gen:noise --frames 20000 \
      --split random --block 300
    render_both example "$work/example/plugins/SampleHold.so" \
      "$work/example-win32/plugins/SampleHold.dll" -i Input=gen:noise:0.7 --frames 20000 \
      --split random --block 200
  fi
fi

elapsed_ms=$(milliseconds_since "$started")
echo "== package: passed in $(seconds "$elapsed_ms")"
