#!/usr/bin/env bash
# Small fixture drawings (tests/fidelity/<feature>/*.svg, 256 x 256 with a
# square viewBox) drawn through the DLL with the Direct2D stand-in and by
# librsvg, before (BASELINE's DLL and stand-in) and after, in one run. A pixel
# is wrong when it and its eight neighbours all differ by more than 40 in some
# channel (premultiplied); a fixture passes with at most 0.1 % wrong. Prints
# each fixture's share and the share of fixtures that pass. Not a test.
#
#   scripts/bench-fixtures.sh [BASELINE (ba867d2)] [FEATURE...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
baseline=${1:-ba867d2}
shift || true
features=("$@")
[ ${#features[@]} -eq 0 ] && features=($(ls tests/fidelity))
scripts/install-deps.sh librsvg2-bin python3-numpy python3-pil

cmake --preset win64 >/dev/null
cmake --build --preset win64 --target tarnvik_thumbnails softd2d render_benchmark >/dev/null
build=$root/build/win64
work=$root/build/bench-fixtures
mkdir -p "$work"
before=$work/baseline-src/build/win64/bin
if [ ! -f "$before/tarnvik_thumbnails.dll" ] || [ "$(cat "$work/baseline-revision" 2>/dev/null)" != "$baseline" ]; then
  rm -rf "$work/baseline-src" && mkdir -p "$work/baseline-src"
  git archive "$baseline" | tar -x -C "$work/baseline-src"
  (cd "$work/baseline-src" && cmake --preset win64 >/dev/null &&
   cmake --build --preset win64 --target tarnvik_thumbnails softd2d >/dev/null)
  echo "$baseline" > "$work/baseline-revision"
fi
# The benchmark loads d2d1.dll from its own folder: a copy beside the
# baseline's stand-in draws with that.
cp "$build/bin/render_benchmark.exe" "$before/"

cmake/wine-server.sh "$build" start
trap 'cmake/wine-server.sh "$build" stop' EXIT
for feature in "${features[@]}"; do
  ls "$root/tests/fidelity/$feature"/*.svg | sort > "$work/$feature.txt"
  sed 's|^|Z:|' "$work/$feature.txt" > "$work/$feature-win.txt"
  rm -rf "$work/rsvg-$feature" && mkdir -p "$work/rsvg-$feature"
  n=0
  while read -r file; do
    rsvg-convert -w 256 -h 256 -f png -o "$work/rsvg-$feature/$n.png" "$file"; n=$((n + 1))
  done < "$work/$feature.txt"
  for name in before after; do
    bin=$build/bin; [ "$name" = before ] && bin=$before
    out=$work/out-$feature-$name; rm -rf "$out" && mkdir -p "$out"
    cmake/wine-run.sh "$build" "$bin/render_benchmark.exe" fidelity "Z:$bin/tarnvik_thumbnails.dll" \
      "Z:$work/$feature-win.txt" "Z:$out" >/dev/null
  done
  /usr/bin/python3 - "$work" "$feature" <<'PY'
import sys, numpy as np
from PIL import Image
work, feature = sys.argv[1], sys.argv[2]
files = open(f"{work}/{feature}.txt").read().split()
def wrong_share(ours_path, theirs_path):
    try:
        raw = np.fromfile(ours_path, dtype=np.uint8).reshape(256, 256, 4).astype(np.int32)
    except (FileNotFoundError, ValueError):
        return 1.0
    a = raw[..., 3:4]
    ours = np.concatenate([(raw[..., [2, 1, 0]] * a + 127) // 255, a], axis=2)
    img = np.asarray(Image.open(theirs_path).convert("RGBA"), dtype=np.int32)
    theirs = np.concatenate([(img[..., :3] * img[..., 3:4] + 127) // 255, img[..., 3:4]], axis=2)
    off = (np.abs(ours - theirs) > 40).any(axis=2)
    padded = np.pad(off, 1, constant_values=True)
    wrong = np.ones_like(off)
    for dy in (0, 1, 2):
        for dx in (0, 1, 2):
            wrong &= padded[dy:dy + 256, dx:dx + 256]
    return wrong.mean()
passed = {"before": 0, "after": 0}
print(f"== {feature}: wrong pixels before -> after (pass at <= 0.1 %)")
for i, f in enumerate(files):
    shares = {}
    for name in ("before", "after"):
        shares[name] = wrong_share(f"{work}/out-{feature}-{name}/{i}.bgra", f"{work}/rsvg-{feature}/{i}.png")
        passed[name] += shares[name] <= 0.001
    print(f"  {f.split('/')[-1]:32s} {100 * shares['before']:7.3f} % -> {100 * shares['after']:7.3f} %")
print(f"  passing: {passed['before']}/{len(files)} -> {passed['after']}/{len(files)}")
PY
done
