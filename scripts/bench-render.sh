#!/usr/bin/env bash
# Rendering benchmark through the real DLL under Wine with the Direct2D
# stand-in: times, pre-pass share, threads, peak memory, and fidelity on the
# Papirus icons that carry a <style> element against librsvg. Prints figures.
#   scripts/bench-render.sh [MAX_FILES]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh g++ pkg-config librsvg2-dev papirus-icon-theme

cmake --preset win64 >/dev/null
cmake --build --preset win64 >/dev/null
cmake --build --preset win64 --target render_benchmark >/dev/null
build=$root/build/win64
work=$root/build/bench-render
rm -rf "$work" && mkdir -p "$work/icons" "$work/icons-gz" "$work/out"
# shellcheck disable=SC2046
g++ -std=c++23 -O2 -Wall bench/render_fidelity.cpp $(pkg-config --cflags --libs librsvg-2.0) \
    -o "$work/render_fidelity"

# Icon-sized documents: a sample of Papirus icons with a stylesheet.
icons=/usr/share/icons/Papirus
# (grep exits 1 for a batch without a match; that is no error here)
find "$icons" -name '*.svg' -type f -print0 | { xargs -0 grep -l '<style' || true; } | sort > "$work/styled.txt"
if [ -n "${1:-}" ]; then head -n "$1" "$work/styled.txt" > "$work/list.txt"; else cp "$work/styled.txt" "$work/list.txt"; fi
awk 'NR % 100 == 1' "$work/styled.txt" | head -n 40 | while read -r f; do
  cp "$f" "$work/icons/$(basename "$f")"
  gzip -9 -n -c "$f" > "$work/icons-gz/$(basename "$f")z"
done
# A 1 MB illustration: many shapes, paths and a stylesheet.
python3 - "$work/illustration.svg" <<'PY'
import random, sys
random.seed(7)
parts = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000">',
         '<style>.a{fill:#3c6382}.b{fill:#e55039;stroke:#0c2461;stroke-width:2}path{fill-opacity:0.8}</style>']
while sum(map(len, parts)) < 1_000_000:
    x, y = random.uniform(0, 1000), random.uniform(0, 1000)
    pts = " ".join(f"L{random.uniform(0,1000):.1f} {random.uniform(0,1000):.1f}" for _ in range(8))
    parts.append(f'<path class="{random.choice("ab")}" d="M{x:.1f} {y:.1f} {pts} Z"/>')
    parts.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="{random.uniform(2,30):.1f}" fill="#{random.randrange(1<<24):06x}"/>')
parts.append('</svg>')
open(sys.argv[1], "w").write("\n".join(parts))
PY

cmake/wine-server.sh "$build" start
trap 'cmake/wine-server.sh "$build" stop' EXIT
run() { cmake/wine-run.sh "$build" "$build/bin/render_benchmark.exe" "$@"; }
dll="Z:$build/bin/tarnvik_thumbnails.dll"
run perf "$dll" "Z:$work/icons" "Z:$work/icons-gz" "Z:$work/illustration.svg"
run peak "$dll" "Z:$(ls "$work"/icons/*.svg | head -n 1)" 4096
sed 's|^|Z:|' "$work/list.txt" > "$work/list-win.txt"
run fidelity "$dll" "Z:$work/list-win.txt" "Z:$work/out"
"$work/render_fidelity" "$work/list.txt" "$work/out"
