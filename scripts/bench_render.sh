#!/usr/bin/env bash
# Renders the same input through the Tovrin gate with `sehost render` and through a Debian LV2
# plug-in of the same work (a gain, swh "Simple amplifier" at 0 dB) with `lv2file`, file in and
# file out, both in blocks of 256, in one session: alternating runs, the median of each, their
# ratio and both peak memories (maximum resident set size). Also sehost with its input
# generated instead of read, against the file.
#
#   scripts/bench_render.sh                    # 1 min, 10 min and 1 h at 44.1 and 192 kHz
#   scripts/bench_render.sh 60:44100 600:192000  # SECONDS:RATE cases
#   SE_BENCH_RUNS=5 scripts/bench_render.sh    # runs of each per case (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release -j 6 --target sehost tovrin_plugin >/dev/null
sehost=build/release/bin/sehost
tovrin=build/release/plugins/Tovrin.so
gain=http://plugin.org.uk/swh-plugins/amp
command -v lv2file >/dev/null || { echo "error: lv2file is missing; run scripts/setup.sh" >&2; exit 1; }
lv2info "$gain" >/dev/null 2>&1 || { echo "error: $gain is missing (swh-lv2); run scripts/setup.sh" >&2; exit 1; }

runs=${SE_BENCH_RUNS:-3}
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(60:44100 600:44100 3600:44100 60:192000 600:192000 3600:192000)
work=$(mktemp -d build/bench-render.XXXXXX)
trap 'rm -rf "$work"' EXIT

# "SECONDS KILOBYTES" of one run of the command.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; exit 1; }
  cat "$work/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-9s %-7s %9s %9s %9s %11s %11s %9s %9s\n' length rate "sehost s" "lv2file s" \
  "speed" "sehost MB" "lv2file MB" "memory" "gen/file"
for case in "${cases[@]}"; do
  seconds=${case%%:*}
  rate=${case##*:}
  # The input: float noise, written by sehost as what Input2 was fed.
  "$sehost" render "$tovrin" --rate "$rate" --seconds "$seconds" -i Input1=gen:const:1 \
    -i Input2=gen:noise:0.5 -o "Input2=$work/in.wav" --status "$work/in.csv" >/dev/null
  : >"$work/s"; : >"$work/l"; : >"$work/g"; : >"$work/sm"; : >"$work/lm"
  for ((run = 0; run < runs; ++run)); do
    read -r t m < <(measure "$sehost" render "$tovrin" -i Input1=gen:const:1 \
      -i "Input2=$work/in.wav" -o "Output=$work/sehost.wav" --status "$work/out.csv")
    echo "$t" >>"$work/s"; echo "$m" >>"$work/sm"
    read -r t m < <(measure lv2file -i "$work/in.wav" -o "$work/lv2file.wav" -b 256 \
      --ignore-clipping -p gain:0 "$gain")
    echo "$t" >>"$work/l"; echo "$m" >>"$work/lm"
    read -r t m < <(measure "$sehost" render "$tovrin" --rate "$rate" --seconds "$seconds" \
      -i Input1=gen:const:1 -i Input2=gen:noise:0.5 -o "Output=$work/sehost.wav" \
      --status "$work/out.csv")
    echo "$t" >>"$work/g"
  done
  s=$(median <"$work/s"); l=$(median <"$work/l"); g=$(median <"$work/g")
  sm=$(median <"$work/sm"); lm=$(median <"$work/lm")
  awk -v c="${seconds}s" -v r="$rate" -v s="$s" -v l="$l" -v g="$g" -v sm="$sm" -v lm="$lm" \
    'BEGIN { printf "%-9s %-7s %9.2f %9.2f %8.2fx %11.1f %11.1f %8.2fx %9.2f\n",
             c, r, s, l, (s > 0 ? l / s : 0), sm / 1024, lm / 1024, (lm > 0 ? sm / lm : 0),
             (s > 0 ? g / s : 0) }'
  rm -f "$work"/*.wav
done
echo "speed: lv2file's time over sehost's (above 1: sehost faster); memory: sehost's peak over"
echo "lv2file's; gen/file: sehost with its input generated over sehost reading it from the file."
