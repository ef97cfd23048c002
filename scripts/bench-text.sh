#!/usr/bin/env bash
# Text drawn as glyph outlines, measured through the real DLL under Wine with
# the Direct2D stand-in, against librsvg and against the DLL of BASELINE (the
# revision before text was drawn) in the same run. librsvg sees only the fonts
# the Wine prefix has (fonts-liberation and fonts-dejavu-core), with
# fontconfig's usual aliases; Graphviz lays its diagrams out with the same
# fonts. Prints figures; not a test.
#   fidelity   Graphviz diagrams (dot -Tsvg of graphviz-doc's example graphs):
#              the share whose ink lies within one pixel of librsvg's;
#              openclipart drawings that hold <text>: the share within a mean
#              absolute difference of 10 on white
#   time       time per thumbnail on every k-th openclipart drawing (SAMPLE of
#              them), median and p99, before and after, twice each
#   paragraph  a 2,000-character paragraph (bench/paragraph.svg), and one in
#              Arabic (bench/paragraph-arabic.svg), each against the same
#              document with its text already paths
#
#   scripts/bench-text.sh [fidelity|time|paragraph|all (all)] [BASELINE (1eb81b6)] [SAMPLE (500)]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
part=${1:-all}
baseline=${2:-1eb81b6}
sample=${3:-500}
scripts/install-deps.sh g++ pkg-config librsvg2-dev openclipart-svg graphviz graphviz-doc

cmake --preset win64 >/dev/null
cmake --build --preset win64 --target tarnvik_thumbnails softd2d render_benchmark >/dev/null
build=$root/build/win64
work=$root/build/bench-text
mkdir -p "$work"
current=$build/bin/tarnvik_thumbnails.dll
before=$work/baseline-src/build/win64/bin/tarnvik_thumbnails.dll
if [ ! -f "$before" ] || [ "$(cat "$work/baseline-revision" 2>/dev/null)" != "$baseline" ]; then
  rm -rf "$work/baseline-src" && mkdir -p "$work/baseline-src"
  git archive "$baseline" | tar -x -C "$work/baseline-src"
  (cd "$work/baseline-src" && cmake --preset win64 >/dev/null &&
   cmake --build --preset win64 --target tarnvik_thumbnails >/dev/null)
  echo "$baseline" > "$work/baseline-revision"
fi

# The reference's fonts: exactly the two packages, with the aliases of the
# system's configuration (Times is Liberation Serif, serif is DejaVu Serif).
fonts=$work/fonts
rm -rf "$fonts" && mkdir -p "$fonts/files"
dpkg-query -L fonts-liberation fonts-dejavu-core | grep '\.ttf$' | xargs -I{} ln -s {} "$fonts/files/"
cat > "$fonts/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>$fonts/files</dir>
  <cachedir>$fonts/cache</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
</fontconfig>
EOF
export FONTCONFIG_FILE=$fonts/fonts.conf

cmake/wine-server.sh "$build" start
trap 'cmake/wine-server.sh "$build" stop' EXIT
bench() { cmake/wine-run.sh "$build" "$build/bin/render_benchmark.exe" "$@"; }

# fidelity SET MEASURE: both DLLs' thumbnails of the files in $work/SET.txt
# against librsvg's.
fidelity() {
  local set=$1 measure=$2
  sed 's|^|Z:|' "$work/$set.txt" > "$work/$set-win.txt"
  for name in before after; do
    local dll=$current out=$work/out-$set-$name
    [ "$name" = before ] && dll=$before
    rm -rf "$out" && mkdir -p "$out"
    echo "== $set, $name ($([ "$name" = before ] && echo "$baseline" || git rev-parse --short HEAD))"
    bench fidelity "Z:$dll" "Z:$work/$set-win.txt" "Z:$out"
    "$work/render_fidelity" "$work/$set.txt" "$out" "$measure"
  done
}

if [ "$part" = fidelity ] || [ "$part" = all ]; then
  # shellcheck disable=SC2046
  g++ -std=c++23 -O2 -Wall bench/render_fidelity.cpp $(pkg-config --cflags --libs librsvg-2.0) \
      -o "$work/render_fidelity"
  rm -rf "$work/graphviz" && mkdir -p "$work/graphviz"
  for graph in /usr/share/doc/graphviz/examples/graphs/*/*.gv*; do
    name=$(basename "$graph"); name=${name%.gz}; name=${name%.gv}
    # A graph that dot cannot lay out in 30 s is left out.
    if zcat -f "$graph" | timeout 30 dot -Tsvg > "$work/graphviz/$name.svg" 2>/dev/null; then
      echo "$work/graphviz/$name.svg"
    else
      rm -f "$work/graphviz/$name.svg"
    fi
  done | sort > "$work/graphviz.txt"
  echo "graphviz: $(wc -l < "$work/graphviz.txt") diagrams"
  find /usr/share/openclipart -name '*.svg' -type f -print0 | sort -z |
    { xargs -0 grep -l '<text[ >]' || true; } > "$work/openclipart-text.txt"
  echo "openclipart: $(wc -l < "$work/openclipart-text.txt") drawings with <text>"
  fidelity graphviz --ink
  fidelity openclipart-text --on-white
fi

if [ "$part" = time ] || [ "$part" = all ]; then
  find /usr/share/openclipart -name '*.svg' -type f | sort > "$work/openclipart-all.txt"
  total=$(wc -l < "$work/openclipart-all.txt")
  stride=$(( total > sample ? total / sample : 1 ))
  awk -v k="$stride" -v n="$sample" '(NR - 1) % k == 0 && taken++ < n' "$work/openclipart-all.txt" |
    sed 's|^|Z:|' > "$work/openclipart-time.txt"
  echo "time: $(wc -l < "$work/openclipart-time.txt") openclipart drawings (every ${stride}th), 3 rounds each"
  # Before, after, after, before: what comes first or last counts for both.
  for name in before after after before; do
    dll=$current
    [ "$name" = before ] && dll=$before
    printf '%s ' "$name"
    bench times "Z:$dll" "Z:$work/openclipart-time.txt" 3
  done | tee "$work/times.txt"
  # "N files, median of 3 rounds each: median M ms, p99 P ms per thumbnail"
  awk '{ m[$1] += $(NF-6); p[$1] += $(NF-3) }
       END { printf "after / before: median %.3f, p99 %.3f (target: within 1.10)\n",
             m["after"] / m["before"], p["after"] / p["before"] }' "$work/times.txt"
fi

if [ "$part" = paragraph ] || [ "$part" = all ]; then
  bench paragraph "Z:$current" "Z:$root/bench/paragraph.svg" 15
  bench paragraph "Z:$current" "Z:$root/bench/paragraph-arabic.svg" 15
fi
