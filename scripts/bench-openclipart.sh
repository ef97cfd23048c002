#!/usr/bin/env bash
# Fidelity on real-world documents through the real DLL under Wine with the
# Direct2D stand-in, against librsvg at 256 px, both composited on white:
#  - a sample of the openclipart drawings that use only what the renderer draws
#    (no text, switch, pattern, mask, filter, marker or symbol): the share of
#    files within a mean absolute difference of 10 (target >= 95 %);
#  - the breeze icons that carry a DOCTYPE and a <style> element.
#  - on request (set "switch"), every openclipart drawing with a <switch>;
#  - on request (set "whole"), every k-th of all openclipart drawings, whatever
#    they use (SAMPLE_SIZE of them);
#  - on request (sets "icons-breeze" and "icons-papirus"), every k-th icon of
#    breeze and breeze-dark, and of Papirus (SAMPLE_SIZE of each).
# With a git revision as BASELINE, the DLL built from that revision is measured
# in the same run, on the same files, for a before-and-after figure. Prints
# figures; not a test.
#   scripts/bench-openclipart.sh [SAMPLE_SIZE (1500)] [BASELINE_REVISION] [SET...]
# SET: openclipart, breeze (both by default), switch, whole, icons-breeze,
# icons-papirus.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
sample=${1:-1500}
baseline=${2:-}
sets=("${@:3}")
[ ${#sets[@]} -gt 0 ] || sets=(openclipart breeze)
scripts/install-deps.sh g++ pkg-config librsvg2-dev openclipart-svg breeze-icon-theme papirus-icon-theme

cmake --preset win64 >/dev/null
cmake --build --preset win64 --target tarnvik_thumbnails softd2d render_benchmark >/dev/null
build=$root/build/win64
work=$root/build/bench-openclipart
rm -rf "$work" && mkdir -p "$work"
# shellcheck disable=SC2046
g++ -std=c++23 -O2 -Wall bench/render_fidelity.cpp $(pkg-config --cflags --libs librsvg-2.0) \
    -o "$work/render_fidelity"

declare -A dlls=([current]="$build/bin/tarnvik_thumbnails.dll")
if [ -n "$baseline" ]; then
  # The baseline's own sources, built beside ours (only the DLL).
  mkdir -p "$work/baseline-src"
  git archive "$baseline" | tar -x -C "$work/baseline-src"
  (cd "$work/baseline-src" && cmake --preset win64 >/dev/null &&
   cmake --build --preset win64 --target tarnvik_thumbnails >/dev/null)
  dlls[baseline]="$work/baseline-src/build/win64/bin/tarnvik_thumbnails.dll"
fi

# Drawings: every k-th eligible file, in name order, so that the sample is the
# same from run to run.
# (grep exits 1 when a batch has no match; that is no error here)
find /usr/share/openclipart -name '*.svg' -type f -print0 | sort -z |
  { xargs -0 grep -L -E '<(text|switch|pattern|mask|filter|marker|symbol)[ >/]' || true; } > "$work/eligible.txt"
eligible=$(wc -l < "$work/eligible.txt")
stride=$(( eligible > sample ? eligible / sample : 1 ))
awk -v k="$stride" -v n="$sample" '(NR - 1) % k == 0 && taken++ < n' "$work/eligible.txt" > "$work/openclipart.txt"
echo "openclipart: $(wc -l < "$work/openclipart.txt") of $eligible eligible drawings (every ${stride}th)"

# Icons: the breeze icons with a DOCTYPE and a stylesheet.
find /usr/share/icons/breeze /usr/share/icons/breeze-dark -name '*.svg' -type f -print0 2>/dev/null | sort -z |
  { xargs -0 grep -l '<!DOCTYPE' || true; } | tr '\n' '\0' |
  { xargs -0 grep -l '<style' || true; } > "$work/breeze.txt"
echo "breeze: $(wc -l < "$work/breeze.txt") icons with a DOCTYPE and <style>"

# Every drawing with a <switch>, which Illustrator wraps whole drawings in.
find /usr/share/openclipart -name '*.svg' -type f -print0 | sort -z |
  { xargs -0 grep -l '<switch[ >]' || true; } > "$work/switch.txt"
echo "switch: $(wc -l < "$work/switch.txt") openclipart drawings with a <switch>"

# Every k-th drawing of the whole collection, whatever it uses.
find /usr/share/openclipart -name '*.svg' -type f | sort > "$work/all.txt"
all=$(wc -l < "$work/all.txt")
stride=$(( all > sample ? all / sample : 1 ))
awk -v k="$stride" -v n="$sample" '(NR - 1) % k == 0 && taken++ < n' "$work/all.txt" > "$work/whole.txt"
echo "whole: $(wc -l < "$work/whole.txt") of $all openclipart drawings (every ${stride}th)"

# Every k-th icon of a theme, whatever it uses.
icons() {
  local set=$1; shift
  find "$@" -name '*.svg' -type f 2>/dev/null | sort > "$work/$set-all.txt"
  local count stride
  count=$(wc -l < "$work/$set-all.txt")
  stride=$(( count > sample ? count / sample : 1 ))
  awk -v k="$stride" -v n="$sample" '(NR - 1) % k == 0 && taken++ < n' "$work/$set-all.txt" > "$work/$set.txt"
  echo "$set: $(wc -l < "$work/$set.txt") of $count icons (every ${stride}th)"
}
icons icons-breeze /usr/share/icons/breeze /usr/share/icons/breeze-dark
icons icons-papirus /usr/share/icons/Papirus

cmake/wine-server.sh "$build" start
trap 'cmake/wine-server.sh "$build" stop' EXIT
for set in "${sets[@]}"; do
  sed 's|^|Z:|' "$work/$set.txt" > "$work/$set-win.txt"
  for name in "${!dlls[@]}"; do
    out="$work/out-$set-$name"
    mkdir -p "$out"
    echo "== $set, $name DLL"
    cmake/wine-run.sh "$build" "$build/bin/render_benchmark.exe" fidelity "Z:${dlls[$name]}" \
      "Z:$work/$set-win.txt" "Z:$out"
    "$work/render_fidelity" "$work/$set.txt" "$out" --on-white
  done
done
