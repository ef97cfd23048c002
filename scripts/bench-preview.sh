#!/usr/bin/env bash
# The preview pane's first paint: time from DoPreview to the painted pane, over
# a sample of openclipart drawings (every k-th of the sorted list) and their 10
# largest files, through thumbhost --preview and the built DLL. Not a test.
#   scripts/bench-preview.sh [SAMPLE_SIZE (200)] [PANE (800x600)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sample=${1:-200} pane=${2:-800x600}
scripts=$root/scripts
"$scripts/install-deps.sh" openclipart-svg
source /work/env.sh 2>/dev/null || true
cd "$root"
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target tarnvik_thumbnails thumbhost softd2d >/dev/null
build=$root/build/win64 work=$root/build/bench-preview
rm -rf "$work" && mkdir -p "$work/files"
mapfile -t all < <(dpkg -L openclipart-svg | grep '\.svg$' | LC_ALL=C sort)
step=$(( ${#all[@]} / sample )); [ "$step" -ge 1 ] || step=1
for ((i = 0; i < ${#all[@]} && i / step < sample; i += step)); do cp "${all[$i]}" "$work/files/$i-$(basename "${all[$i]}")"; done
# The 10 largest of all of them too.
for file in $(printf '%s\n' "${all[@]}" | xargs -d '\n' stat -c '%s %n' | sort -n -r | head -10 | cut -d' ' -f2-); do
  cp "$file" "$work/files/largest-$(basename "$file")"
done
cmake/wine-server.sh "$build" start
trap 'cmake/wine-server.sh "$build" stop' EXIT
win() { printf 'Z:%s' "$1" | tr / '\\'; }
cmake/wine-run.sh "$build" "$build/bin/thumbhost.exe" --dll "$(win "$build/bin/tarnvik_thumbnails.dll")" \
  --preview "$pane" --out "$(win "$work/out")" "$(win "$work/files")" 2>/dev/null | tr -d '\r' > "$work/lines.txt"
# "FILE: WxH, HRESULT(...), first paint N ms, B bytes"
awk -F', ' '/first paint/ { sub(/first paint /, "", $3); sub(/ ms/, "", $3); sub(/ bytes/, "", $4); print $4, $3 }' \
  "$work/lines.txt" > "$work/times.txt"
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) { print "none"; exit } print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
echo "pane $pane, $(wc -l < "$work/times.txt") files shown of $(ls "$work/files" | wc -l)"
echo "DoPreview to first paint, median: $(cut -d' ' -f2 "$work/times.txt" | median) ms"
echo "the 10 largest files ($(sort -n -r "$work/times.txt" | head -10 | awk '{ s = s sep $1; sep = ", " } END { print s }') bytes):"
echo "  median $(sort -n -r "$work/times.txt" | head -10 | cut -d' ' -f2 | median) ms, slowest $(sort -n -r "$work/times.txt" | head -10 | cut -d' ' -f2 | sort -n | tail -1) ms"
