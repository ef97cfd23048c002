#!/usr/bin/env bash
# Where a thumbnail's time goes, stage by stage, through the real DLL under
# Wine with the Direct2D stand-in, on three sets: every 4th openclipart drawing
# (in name order), the breeze icons and the Graphviz diagrams (dot -Tsvg of
# graphviz-doc's example graphs). Two builds are measured in one run, taking
# turns part by part (each with its own Direct2D stand-ins), and their
# thumbnails compared byte for byte; librsvg
# is timed in-process on the same files (bench/rsvg_timing.c: parse and draw
# into a 256 x 256 cairo surface, best of three) against "our own" time.
# Prints figures; not a test.
#   scripts/bench-stages.sh [BEFORE [AFTER]]
# BEFORE and AFTER: a git revision, or a folder holding a built
# tarnvik_thumbnails.dll. AFTER is this tree's build by default; without
# BEFORE only AFTER is measured. A build without the stage clock is measured
# with the clock off in both (CLOCK=off does that too): whole times only.
# ROUNDS (3) renders per file and build; the fastest counts. CHUNK (150)
# files per turn.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
before=${1:-}
after=${2:-}
rounds=${ROUNDS:-3}
scripts/install-deps.sh gcc pkg-config librsvg2-dev openclipart-svg breeze-icon-theme graphviz graphviz-doc

cmake --preset win64 >/dev/null
cmake --build --preset win64 --target tarnvik_thumbnails softd2d stage_benchmark >/dev/null
build=$root/build/win64
work=$root/build/bench-stages
rm -rf "$work" && mkdir -p "$work"
# shellcheck disable=SC2046
gcc -std=c11 -O2 -Wall bench/rsvg_timing.c $(pkg-config --cflags --libs librsvg-2.0 cairo) -o "$work/rsvg_timing"

# Each build runs in a folder of its own: its DLL and its own Direct2D
# stand-ins beside this tree's stage_benchmark.exe.
runner() {
  local label=$1 what=$2 dir
  if [ -z "$what" ]; then
    dir=$build/bin
  elif [ -d "$what" ]; then
    dir=$what
  else
    mkdir -p "$work/src-$label"
    git archive "$what" | tar -x -C "$work/src-$label"
    (cd "$work/src-$label" && cmake --preset win64 >/dev/null &&
     cmake --build --preset win64 --target tarnvik_thumbnails softd2d >/dev/null)
    dir=$work/src-$label/build/win64/bin
  fi
  mkdir -p "$work/run-$label"
  cp "$build/bin/stage_benchmark.exe" "$build"/bin/d2d1.dll "$build"/bin/d3d11.dll "$work/run-$label/"
  cp "$dir/tarnvik_thumbnails.dll" "$work/run-$label/"
  # A folder without stand-ins draws with this tree's.
  for d in d2d1.dll d3d11.dll; do
    if [ -f "$dir/$d" ]; then cp "$dir/$d" "$work/run-$label/"; fi
  done
  if ! x86_64-w64-mingw32-objdump -p "$work/run-$label/tarnvik_thumbnails.dll" > "$work/run-$label/exports.txt" ||
     ! grep -q tarnvik_stage_clock_take "$work/run-$label/exports.txt"; then
    echo "$label has no stage clock: whole times only"
    clock=(--clock-off)
  fi
}
clock=()
[ "${CLOCK:-on}" = off ] && clock=(--clock-off)
labels=()
[ -n "$before" ] && { runner before "$before"; labels+=(before); }
runner after "$after"; labels+=(after)

find /usr/share/openclipart -name '*.svg' -type f | sort | awk 'NR % 4 == 1' > "$work/openclipart.txt"
find /usr/share/icons/breeze -name '*.svg' -type f | sort > "$work/breeze.txt"
mkdir -p "$work/graphviz"
for graph in /usr/share/doc/graphviz/examples/graphs/*/*.gv*; do
  name=$(basename "$graph"); name=${name%.gz}; name=${name%.gv}
  # A graph that dot cannot lay out in 30 s is left out.
  if zcat -f "$graph" | timeout 30 dot -Tsvg > "$work/graphviz/$name.svg" 2>/dev/null; then
    echo "$work/graphviz/$name.svg"
  else
    rm -f "$work/graphviz/$name.svg"
  fi
done | sort > "$work/graphviz.txt"

cmake/wine-server.sh "$build" start
trap 'cmake/wine-server.sh "$build" stop' EXIT
chunk=${CHUNK:-150}
for set in openclipart breeze graphviz; do
  echo
  echo "######## $set: $(wc -l < "$work/$set.txt") files"
  sed 's|^|Z:|' "$work/$set.txt" | split -l "$chunk" -d -a 4 - "$work/$set-part-"
  # The builds and librsvg take turns, part by part, so that all three see
  # the machine alike.
  : > "$work/$set-rsvg.tsv"
  for part in "$work/$set-part-"*; do
    for label in "${labels[@]}"; do
      cmake/wine-run.sh "$build" "$work/run-$label/stage_benchmark.exe" run "${clock[@]}" "Z:$part" "$rounds" \
        "Z:$work/$set-$label.tsv" "$label=Z:$work/run-$label/tarnvik_thumbnails.dll" > "$work/$set-$label.last"
    done
    sed 's|^Z:||' "$part" > "$part.unix"
    "$work/rsvg_timing" "$part.unix" >> "$work/$set-rsvg.tsv"
  done
  tsvs=()
  for label in "${labels[@]}"; do tsvs+=("Z:$work/$set-$label.tsv"); done
  cmake/wine-run.sh "$build" "$build/bin/stage_benchmark.exe" report "${tsvs[@]}" | tr -d '\r'
  [ ${#clock[@]} -eq 0 ] && grep -h "stage clock off" "$work/$set-${labels[-1]}.last" | tr -d '\r'
  python3 - "$work/$set-rsvg.tsv" "${#clock[@]}" "${tsvs[@]#Z:}" <<'PY'
import sys
rsvg, clock_off, runs = sys.argv[1], sys.argv[2] == "1", sys.argv[3:]
def pct(v, q):
    v = sorted(v)
    return v[min(len(v) - 1, int(q * len(v)))] if v else 0.0
ref = {}
for line in open(rsvg):
    ms, name = line.rstrip("\n").split("\t", 1)
    ref[name] = float(ms)
own = {}
for run in runs:
    for line in open(run):
        f = line.rstrip("\n").split("\t")
        label, name = f[0], f[1][2:]  # the list's names without "Z:"
        if name in ref:
            own.setdefault(label, []).append(float(f[2] if clock_off else f[3]))
r = list(ref.values())
print(f"librsvg in-process, {len(r)} files: median {pct(r, .5):.3f} ms, p90 {pct(r, .9):.3f} ms")
what = "whole thumbnail" if clock_off else "our own"
for label, v in own.items():
    print(f"{label}: {what} median {pct(v, .5):.3f} ms ({pct(v, .5) / pct(r, .5):.2f}x librsvg's), "
          f"p90 {pct(v, .9):.3f} ms ({pct(v, .9) / pct(r, .9):.2f}x)")
PY
done
