#!/usr/bin/env bash
# The main job: renders SVG files through the real DLL, as Explorer would, and
# writes one PNG per file plus a contact sheet.
#
#   scripts/demo.sh                 renders the samples in examples/ into out/
#   scripts/demo.sh FILE_OR_DIR...  renders those instead
#
# On Linux the DLL runs under Wine with our Direct2D stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh

cmake --preset win64 >/dev/null
cmake --build --preset win64 >/dev/null

build=$root/build/win64
cmake/wine-server.sh "$build" start
trap 'cmake/wine-server.sh "$build" stop' EXIT

inputs=("$@")
[ ${#inputs[@]} -gt 0 ] || inputs=(examples)
# Wine maps the Unix root to drive Z:.
win_inputs=()
for input in "${inputs[@]}"; do
  win_inputs+=("Z:$(realpath -m "$input")")
done

mkdir -p out
status=0
cmake/wine-run.sh "$build" "$build/bin/thumbhost.exe" \
  --dll "Z:$build/bin/tarnvik_thumbnails.dll" \
  --out "Z:$root/out" --sheet "Z:$root/out/sheet.png" "${win_inputs[@]}" || status=$?
echo
echo "Thumbnails: $root/out/"
echo "Contact sheet: $root/out/sheet.png"
exit $status
