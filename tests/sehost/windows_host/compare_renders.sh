#!/usr/bin/env bash
# Renders the same signals through the Windows sehost.exe and DLLs (under wine) and through each
# Linux build's sehost and .so files, and fails unless every written file and every printed
# report is the same, bit for bit.
#   compare_renders.sh <wine-run.sh> <Windows build> <Linux build>...
# Exits 77 (skipped) when no Linux build has been built.
set -euo pipefail
wine_run=$1
windows=$2
shift 2
linux=()
for build in "$@"; do
  if [ -x "$build/bin/sehost" ]; then linux+=("$build"); else echo "not built, not compared: $build"; fi
done
if [ ${#linux[@]} -eq 0 ]; then
  echo "no Linux build to compare with: build the release or x86-32 preset first (scripts/build.sh)"
  exit 77
fi
work=$(pwd)/render_comparison
rm -rf "$work"
mkdir -p "$work"

# Windows' sine differs from Linux' in the last bits near its zero crossings, so the sine is made
# once, on Linux, and read from a file on both; the other signals are generated on each side.
"${linux[0]}/bin/sehost" render "${linux[0]}/plugins/Kettra.so" -i Input=gen:sine:441:0.8 \
  -o Input="$work/sine.wav" --frames 20000 >/dev/null
cat >"$work/events.txt" <<'END'
# clock pin status
0 Input streaming
700 Input static
1201 0 changed_once
1201 Input streaming
5000 0 static
END

# name | plug-in | arguments, with files relative to the case's folder
cases=(
  "gate_over_sine|Tovrin|-i Input1=gen:gate:100,37 -i Input2=../../sine.wav:1 -o Output=out.wav --split random --block 300"
  "special_values|Tovrin|-i Input1=gen:const:nan -i Input2=gen:const:-0 -o Output=out.wav --frames 3000 --offset 3"
  "infinities_pcm24|Tovrin|-i Input1=gen:const:-inf -i Input2=gen:noise:2 -o Output=out.wav --format pcm24 --frames 5000 --seed 9"
  "zero_gate_noise|Tovrin|-i Input1=gen:gate:1,1:-0 -i Input2=gen:noise -o Output=out.w64 -o Input2=in.w64 --frames 4000 --split random --block 64 --seed 3"
  "pin_changes|Kettra|-i Input=gen:noise:0.5 -o Output=out.wav --events ../../events.txt --frames 8000 --block 100"
)

failures=0
render() {  # <folder> <program and arguments>...
  local folder=$1
  shift
  mkdir -p "$folder"
  if ! (cd "$folder" && "$@" >stdout.txt 2>stderr.txt); then
    echo "FAILED to render in $folder:"
    cat "$folder/stderr.txt"
    failures=$((failures + 1))
  fi
  # Windows ends printed lines with CR LF.
  tr -d '\r' <"$folder/stdout.txt" >"$folder/reports.txt"
  rm "$folder/stdout.txt"
}
for entry in "${cases[@]}"; do
  IFS='|' read -r name plugin arguments <<<"$entry"
  read -r -a args <<<"$arguments"
  render "$work/windows/$name" "$wine_run" "$windows/bin/sehost.exe" render \
    "$windows/plugins/$plugin.dll" "${args[@]}"
  for build in "${linux[@]}"; do
    folder="$work/$(basename "$build")/$name"
    render "$folder" "$build/bin/sehost" render "$build/plugins/$plugin.so" "${args[@]}"
    for file in "$work/windows/$name"/*; do
      [ "$(basename "$file")" = stderr.txt ] && continue
      if cmp -s "$file" "$folder/$(basename "$file")"; then continue; fi
      echo "DIFFERENT: $name, $(basename "$file"): Windows against $(basename "$build")"
      cmp "$file" "$folder/$(basename "$file")" | head -n 1 || true
      failures=$((failures + 1))
    done
  done
done
compared=$(find "$work/windows" -type f ! -name stderr.txt | wc -l)
echo "${#cases[@]} renders ($compared files) compared with ${#linux[@]} Linux build(s): $failures difference(s)"
[ "$failures" -eq 0 ]
