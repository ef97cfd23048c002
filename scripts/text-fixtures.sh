#!/usr/bin/env bash
# The text fixtures (tests/text_fixtures) drawn through the DLL under Wine at
# 256 px (a chart at its own width), each scored against a reference renderer that draws its feature:
# librsvg (rsvg-convert) or Inkscape 1.2 exported to PNG, as the table below
# says. Prints one row per fixture: the F-score of ink overlap within one
# pixel, its precision and recall; a row passes at F >= 0.9. With a git
# revision as BASELINE, the DLL of that revision is scored in the same run.
# Prints figures; not a test.
#   scripts/text-fixtures.sh [BASELINE_REVISION]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
baseline=${1:-}
scripts/install-deps.sh librsvg2-bin inkscape python3-numpy python3-pil

# Which reference draws each fixture's feature.
declare -A reference=(
  [textlength_spacing]=inkscape [textlength_glyphs]=inkscape [textlength_span]=inkscape
  [mscgen_chart]=inkscape [baselines]=inkscape [alignment_baseline]=inkscape
  [baseline_shift_lengths]=inkscape [rotate]=inkscape
  [gnuplot_chart]=rsvg [baseline_shift_subsuper]=rsvg [decorations]=rsvg [decoration_paint]=rsvg
  [arabic]=rsvg [hebrew]=rsvg [bidi_mixed]=rsvg [ligatures]=rsvg [kerning]=rsvg
)

cmake --preset win64 >/dev/null
cmake --build --preset win64 --target tarnvik_thumbnails softd2d thumbhost >/dev/null
build=$root/build/win64
work=$root/build/text-fixtures
rm -rf "$work" && mkdir -p "$work/ref"
declare -A dlls=([current]="$build/bin/tarnvik_thumbnails.dll")
if [ -n "$baseline" ]; then
  mkdir -p "$work/baseline-src"
  git archive "$baseline" | tar -x -C "$work/baseline-src"
  (cd "$work/baseline-src" && cmake --preset win64 >/dev/null &&
   cmake --build --preset win64 --target tarnvik_thumbnails >/dev/null)
  dlls[baseline]="$work/baseline-src/build/win64/bin/tarnvik_thumbnails.dll"
fi

# Thumbnail sizes other than 256: a chart as wide as mscgen draws it.
declare -A size=([mscgen_chart]=600 [gnuplot_chart]=600)
size_of() { echo "${size[$1]:-256}"; }

cmake/wine-server.sh "$build" start >/dev/null
for name in "${!dlls[@]}"; do
  for svg in tests/text_fixtures/*.svg; do
    cmake/wine-run.sh "$build" "$build/bin/thumbhost.exe" --dll "Z:${dlls[$name]//\//\\}" \
      --size "$(size_of "$(basename "$svg" .svg)")" --out "Z:${work//\//\\}\\$name" \
      "Z:${root//\//\\}\\${svg//\//\\}" >/dev/null 2>&1 || true
  done
done

for svg in tests/text_fixtures/*.svg; do
  name=$(basename "$svg" .svg)
  # The size the thumbnail fits the drawing into.
  read -r w h < <(/usr/bin/python3 - "$svg" "$(size_of "$name")" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
box = re.search(r'viewBox="([^"]+)"', text).group(1).split()
bw, bh = float(box[2]), float(box[3])
s = int(sys.argv[2]) / max(bw, bh)
print(round(bw * s), round(bh * s))
PY
)
  ref=$work/ref/$name.png
  if [ "${reference[$name]}" = rsvg ]; then
    rsvg-convert -w "$w" -h "$h" "$svg" -o "$ref"
  else
    inkscape --export-type=png --export-filename="$ref" -w "$w" -h "$h" "$svg" >/dev/null 2>&1
  fi
  row="$name (${reference[$name]}):"
  for dll in current baseline; do
    [ -n "${dlls[$dll]:-}" ] || continue
    row+=" $dll $(scripts/ink_fscore.py "$work/$dll/$name.svg.png" "$ref")"
  done
  echo "$row"
done
