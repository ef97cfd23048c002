#!/usr/bin/env bash
# Speed on openclipart through the real DLL under Wine with the Direct2D
# stand-in, before and after a revision, in one run:
#  - the median and p99 time per 256 px thumbnail of every k-th drawing;
#  - the time of each of the 10 largest drawings;
#  - thumbhost on 1 and on 2 threads over the same drawings, as wall time
#    (each DLL; 1, 2, 2, 1 so that what runs first or last counts for both).
# Prints figures; not a test.
#   scripts/bench-speed.sh [SAMPLE (400)] [BASELINE (1eb81b6)]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
sample=${1:-400}
baseline=${2:-1eb81b6}
scripts/install-deps.sh openclipart-svg

cmake --preset win64 >/dev/null
cmake --build --preset win64 --target tarnvik_thumbnails softd2d render_benchmark thumbhost >/dev/null
build=$root/build/win64
work=$root/build/bench-speed
rm -rf "$work" && mkdir -p "$work/baseline-src"
git archive "$baseline" | tar -x -C "$work/baseline-src"
(cd "$work/baseline-src" && cmake --preset win64 >/dev/null &&
 cmake --build --preset win64 --target tarnvik_thumbnails >/dev/null)
before=$work/baseline-src/build/win64/bin/tarnvik_thumbnails.dll
after=$build/bin/tarnvik_thumbnails.dll

find /usr/share/openclipart -name '*.svg' -type f | sort > "$work/all.txt"
total=$(wc -l < "$work/all.txt")
stride=$(( total > sample ? total / sample : 1 ))
awk -v k="$stride" -v n="$sample" '(NR - 1) % k == 0 && taken++ < n' "$work/all.txt" > "$work/sample.txt"
sed 's|^|Z:|' "$work/sample.txt" > "$work/sample-win.txt"
# The same drawings in one folder, for thumbhost.
mkdir -p "$work/sample"
awk '{ printf "%s\t%s/sample/%04d.svg\n", $0, w, NR }' w="$work" "$work/sample.txt" |
  while IFS=$'\t' read -r from to; do cp "$from" "$to"; done
# (awk rather than head: an early exit would fail the pipe)
xargs -d '\n' stat -c '%s %n' < "$work/all.txt" | sort -rn | awk 'NR <= 10' > "$work/largest.txt"
cut -d' ' -f2- "$work/largest.txt" | sed 's|^|Z:|' > "$work/largest-win.txt"

cmake/wine-server.sh "$build" start
trap 'cmake/wine-server.sh "$build" stop' EXIT
bench() { cmake/wine-run.sh "$build" "$build/bin/render_benchmark.exe" "$@"; }

echo "== $(wc -l < "$work/sample.txt") of $total openclipart drawings (every ${stride}th), median of 3 rounds each"
for name in before after after before before after; do
  dll=$after
  [ "$name" = before ] && dll=$before
  printf '%s ' "$name"
  bench times "Z:$dll" "Z:$work/sample-win.txt" 3
done | tee "$work/times.txt"
# "N files, median of 3 rounds each: median M ms, p99 P ms per thumbnail"
awk '{ m[$1] += $(NF-6); p[$1] += $(NF-3) }
     END { printf "after / before (sums of three runs each): median %.3f, p99 %.3f\n", m["after"] / m["before"], p["after"] / p["before"] }' \
  "$work/times.txt"

echo "== the 10 largest openclipart drawings, median ms of 3"
bench file-times "Z:$before" "Z:$work/largest-win.txt" 3 > "$work/largest-before.txt"
bench file-times "Z:$after" "Z:$work/largest-win.txt" 3 > "$work/largest-after.txt"
printf "  %9s %9s %9s %6s  %s\n" bytes before after ratio file
paste "$work/largest.txt" "$work/largest-before.txt" "$work/largest-after.txt" |
  awk -F'\t' '{ split($1, s, " "); printf "  %9d %9.1f %9.1f %6.2f  %s\n", s[1], $2, $4, $4 / $2, $3 }'

echo "== thumbhost over the same drawings, wall seconds"
threads() {
  local dll=$1 n=$2 start end
  start=$(date +%s.%N)
  cmake/wine-run.sh "$build" "$build/bin/thumbhost.exe" --dll "Z:$dll" --threads "$n" \
    --out "Z:$work/out-$n" "Z:$work/sample" > "$work/thumbhost-$n.log"
  end=$(date +%s.%N)
  echo "$n $(echo "$end - $start" | bc)"
}
for name in before after; do
  dll=$after
  [ "$name" = before ] && dll=$before
  for n in 1 2 2 1; do threads "$dll" "$n"; done > "$work/threads-$name.txt"
  awk -v name="$name" '{ t[$1] += $2 }
       END { printf "%s: 1 thread %.1f s, 2 threads %.1f s: %.2fx\n", name, t[1] / 2, t[2] / 2, t[1] / t[2] }' \
    "$work/threads-$name.txt"
done
