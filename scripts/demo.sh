#!/usr/bin/env bash
# The main job on a fresh machine: installs what is missing, builds the release preset, then
# runs sehost on both plug-ins: info, validate, and a short render of each from generated
# signals. The audio files, status reports and pictures land in build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

sehost=build/release/bin/sehost
tovrin=build/release/plugins/Tovrin.so
kettra=build/release/plugins/Kettra.so
out=build/demo
rm -rf "$out"
mkdir -p "$out"

echo
"$sehost" info "$tovrin"
echo
"$sehost" info "$kettra"
echo
"$sehost" validate "$tovrin" "$kettra"

# Tovrin: a 440 Hz sine gated by runs of 50 ms; at 0.25 s the host says Input1 has gone static.
cat >"$out/tovrin_events.txt" <<'END'
# clock  pin     status
11025    Input1  static
16538    Input1  streaming
END
echo
"$sehost" render "$tovrin" --seconds 0.5 \
  -i Input1=gen:gate:2205,2205 -i Input2=gen:sine:440:0.5 --events "$out/tovrin_events.txt" \
  -o Input1="$out/tovrin_input1.wav" -o Input2="$out/tovrin_input2.wav" \
  -o Output="$out/tovrin_output.wav" --status "$out/tovrin_status.csv" --plot "$out/tovrin.svg"

# Kettra: its Input goes static at zero, then streams again; the Output's status follows.
cat >"$out/kettra_events.txt" <<'END'
# clock  pin    status
4410     Input  static
8820     Input  streaming
13230    Input  static
END
echo
"$sehost" render "$kettra" --seconds 0.5 -i Input=gen:gate:4410,4410:0.8 \
  --events "$out/kettra_events.txt" -o Input="$out/kettra_input.wav" \
  -o Output="$out/kettra_output.wav" --status "$out/kettra_status.csv" --plot "$out/kettra.svg"

echo
echo "Demo files in $out/:"
ls -1 "$out"
