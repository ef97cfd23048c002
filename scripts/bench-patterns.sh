#!/usr/bin/env bash
# Fidelity and time of patterns drawn as tiles and of the viewport's shape,
# through the real DLL under Wine with the Direct2D stand-in, against librsvg
# at 256 px (its picture centred to the sub-pixel, as the thumbnail is), both
# composited on white. Every figure is taken for the DLL built from BASELINE
# (default 1eb81b6) and for the current one, in the same run, on the same
# files and with the same stand-in. Prints figures; not a test.
#
#   scripts/bench-patterns.sh [SET...]        BASELINE=REV overrides the baseline
#
# Sets (all by default):
#   flags     every flag of iso-flags-svg: the share within a MAD of 10
#   decks     the 16 KDE card decks (.svgz): each deck's MAD
#   patterns  every openclipart drawing with a <pattern>: the share within 10
#   times     the 20 largest of those: the median time of a thumbnail, before
#             and after, against today's median for files of their size (the
#             9 openclipart files without a pattern nearest in size to each)
#   hostile   three made documents: a 0.001-unit tile on a 10,000-unit
#             rectangle, 1,000 shapes sharing one pattern, and a pattern whose
#             content uses itself
#   standin   the stand-in's gradients, old (BASELINE's) against new, both
#             drawing the current DLL's output: every openclipart drawing with
#             a gradient that ends in several stops at offset 1, and the breeze
#             icons with a stop-color of currentColor
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
baseline=${BASELINE:-1eb81b6}
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(flags decks patterns times hostile standin)
scripts/install-deps.sh g++ pkg-config librsvg2-dev openclipart-svg iso-flags-svg kdegames-card-data-kf5

cmake --preset win64 >/dev/null
cmake --build --preset win64 --target tarnvik_thumbnails softd2d render_benchmark >/dev/null
build=$root/build/win64
work=$root/build/bench-patterns
mkdir -p "$work"
# shellcheck disable=SC2046
g++ -std=c++23 -O2 -Wall bench/render_fidelity.cpp $(pkg-config --cflags --libs librsvg-2.0) \
    -o "$work/render_fidelity"

# The baseline's own sources, built beside ours (the DLL, and the stand-in
# with its benchmark program), once per revision.
base_src=$work/baseline-$baseline
if [ ! -f "$base_src/build/win64/bin/render_benchmark.exe" ]; then
  rm -rf "$base_src" && mkdir -p "$base_src"
  git archive "$baseline" | tar -x -C "$base_src"
  (cd "$base_src" && cmake --preset win64 >/dev/null &&
   cmake --build --preset win64 --target tarnvik_thumbnails softd2d render_benchmark >/dev/null)
fi
names=(before after)
declare -A dlls=([before]="$base_src/build/win64/bin/tarnvik_thumbnails.dll"
                 [after]="$build/bin/tarnvik_thumbnails.dll")

cmake/wine-server.sh "$build" start
trap 'cmake/wine-server.sh "$build" stop' EXIT
# The benchmark program beside a stand-in (Wine loads the d2d1.dll beside it).
bench_in() { local bin=$1; shift; cmake/wine-run.sh "$build" "$bin/render_benchmark.exe" "$@" | tr -d '\r'; }
bench() { bench_in "$build/bin" "$@"; }
to_windows() { sed 's|^|Z:|' "$1" > "$1.win"; }

# Renders a list through one DLL with one stand-in and compares each file
# with librsvg; prints the share within a MAD of 10.
measure() {
  local set=$1 name=$2 bin=$3 dll=$4 list=$5
  local out="$work/out-$set-$name"
  rm -rf "$out" && mkdir -p "$out"
  bench_in "$bin" fidelity "Z:$dll" "Z:$list.win" "Z:$out" >/dev/null
  "$work/render_fidelity" "$list" "$out" --on-white --scores "$work/scores-$set-$name.txt" \
    > "$work/report-$set-$name.txt"
  awk -F'\t' -v name="$name" '$1 != "refused" { n++; if ($1 <= 10) k++ }
    END { printf "  %-6s %6.2f %% within MAD 10 (%d of %d)\n", name, 100 * k / n, k, n }' \
    "$work/scores-$set-$name.txt"
}

# Renders a list with both DLLs; prints the share within a MAD of 10 before
# and after, and the files that moved.
fidelity() {
  local set=$1 list=$2
  to_windows "$list"
  echo "== $set: $(wc -l < "$list") files"
  for name in "${names[@]}"; do measure "$set" "$name" "$build/bin" "${dlls[$name]}" "$list"; done
  moved "$set"
}

moved() {
  local set=$1
  paste "$work/scores-$set-before.txt" "$work/scores-$set-after.txt" |
    awk -F'\t' '$1 != "refused" {
        if ($1 > 10 && $3 <= 10) fixed++; else if ($1 <= 10 && $3 > 10) broken++
        if ($3 > 10) printf "  still over 10: %7.2f (was %7.2f) %s\n", $3, $1, $2
        else if ($1 > 10) printf "  now within:    %7.2f (was %7.2f) %s\n", $3, $1, $2
        else if ($3 > $1 + 1) printf "  worse by > 1:  %7.2f (was %7.2f) %s\n", $3, $1, $2
        else if ($3 < $1 - 1) printf "  better by > 1: %7.2f (was %7.2f) %s\n", $3, $1, $2 }
      END { printf "  %d files came within 10, %d fell out of it\n", fixed, broken }'
}

pattern_files() {
  find /usr/share/openclipart -name '*.svg' -type f -print0 | sort -z |
    { xargs -0 grep -l '<pattern[ >/]' || true; }
}

for set in "${sets[@]}"; do
  case $set in
    flags)
      find /usr/share/iso-flags-svg -name '*.svg' -type f | sort > "$work/flags.txt"
      fidelity flags "$work/flags.txt" ;;
    decks)
      find /usr/share/carddecks -name '*.svgz' -type f | sort > "$work/decks.txt"
      fidelity decks "$work/decks.txt"
      paste "$work/scores-decks-before.txt" "$work/scores-decks-after.txt" |
        awk -F'\t' '{ printf "  MAD %7.2f -> %7.2f  %s\n", $1, $3, $2 }' ;;
    patterns)
      pattern_files > "$work/patterns.txt"
      fidelity patterns "$work/patterns.txt" ;;
    times)
      # (awk rather than head: an early exit would fail the pipe)
      pattern_files | xargs -d '\n' stat -c '%s %n' | sort -rn | awk 'NR <= 20' > "$work/largest.txt"
      cut -d' ' -f2- "$work/largest.txt" > "$work/largest-list.txt"
      # Size peers: openclipart files without a pattern, the 9 nearest in size.
      find /usr/share/openclipart -name '*.svg' -type f -print0 |
        { xargs -0 grep -L '<pattern[ >/]' || true; } | xargs -d '\n' stat -c '%s %n' | sort -n > "$work/sizes.txt"
      : > "$work/peers.txt"
      while read -r size path; do
        awk -v s="$size" -v p="$path" '{ d = $1 - s; if (d < 0) d = -d; print d, $0 }' "$work/sizes.txt" |
          sort -n | awk -v p="$path" 'NR <= 9 { $1 = ""; sub(/^ /, ""); print p "\t" $0 }' >> "$work/peers.txt"
      done < "$work/largest.txt"
      cut -f2 "$work/peers.txt" | cut -d' ' -f2- | sort -u > "$work/peer-list.txt"
      to_windows "$work/largest-list.txt"
      to_windows "$work/peer-list.txt"
      for name in "${names[@]}"; do
        bench file-times "Z:${dlls[$name]}" "Z:$work/largest-list.txt.win" 5 | sed 's|^\([^\t]*\)\tZ:|\1\t|' \
          > "$work/times-$name.txt"
      done
      bench file-times "Z:${dlls[before]}" "Z:$work/peer-list.txt.win" 3 | sed 's|^\([^\t]*\)\tZ:|\1\t|' \
        > "$work/times-peers.txt"
      echo "== times: the 20 largest pattern files, median ms per 256 px thumbnail of 5"
      printf "  %9s %9s %9s %9s %6s  %s\n" bytes before after "size med" "x med" file
      while read -r size path; do
        before=$(awk -F'\t' -v p="$path" '$2 == p { print $1 }' "$work/times-before.txt")
        after=$(awk -F'\t' -v p="$path" '$2 == p { print $1 }' "$work/times-after.txt")
        peers=$(awk -F'\t' -v p="$path" '$1 == p { sub(/^[0-9]+ /, "", $2); print $2 }' "$work/peers.txt" |
          while read -r peer; do awk -F'\t' -v p="$peer" '$2 == p { print $1 }' "$work/times-peers.txt"; done |
          sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
        awk -v s="$size" -v b="$before" -v a="$after" -v m="$peers" -v p="$path" 'BEGIN {
          printf "  %9d %9.1f %9.1f %9.1f %6.2f  %s%s\n", s, b, a, m, a / m, p, (a > 3 * m ? "  (over 3x)" : "") }'
      done < "$work/largest.txt" ;;
    hostile)
      mkdir -p "$work/hostile"
      {
        echo '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10000 10000">'
        echo '<!-- a tile of 0.001 units on a 10,000-unit rectangle: 10^14 tiles -->'
        echo '<defs><pattern id="p" width="0.001" height="0.001" patternUnits="userSpaceOnUse">'
        for i in 1 2 3 4 5 6 7 8; do
          echo "<circle cx=\"0.0005\" cy=\"0.0005\" r=\"0.000$((i % 5 + 1))\" fill=\"#$((i * 11))$((i * 11))aa\"/>"
        done
        echo '</pattern></defs><rect width="10000" height="10000" fill="url(#p)" stroke="black"/>'
        echo '</svg>'
      } > "$work/hostile/tiny-tile.svg"
      {
        echo '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000">'
        echo '<pattern id="p" width="8" height="8" patternUnits="userSpaceOnUse">'
        echo '<rect width="8" height="8" fill="yellow"/><circle cx="4" cy="4" r="2" fill="blue"/></pattern>'
        for i in $(seq 0 999); do
          echo "<rect x=\"$(( (i % 40) * 25 ))\" y=\"$(( (i / 40) * 40 ))\" width=\"24\" height=\"39\" fill=\"url(#p)\"/>"
        done
        echo '</svg>'
      } > "$work/hostile/shared-by-1000.svg"
      {
        echo '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 100 100">'
        echo '<pattern id="p" width="10" height="10" patternUnits="userSpaceOnUse">'
        echo '<rect width="5" height="5" fill="url(#p)"/><use xlink:href="#shape"/><use xlink:href="#p"/>'
        echo '<circle cx="5" cy="5" r="3" fill="red"/></pattern>'
        echo '<g id="shape"><rect width="100" height="100" fill="url(#p)" stroke="url(#p)"/></g>'
        echo '</svg>'
      } > "$work/hostile/uses-itself.svg"
      ls "$work"/hostile/*.svg > "$work/hostile.txt"
      to_windows "$work/hostile.txt"
      echo "== hostile: median ms per 256 px thumbnail of 3"
      for name in "${names[@]}"; do
        bench file-times "Z:${dlls[$name]}" "Z:$work/hostile.txt.win" 3 | sed 's|\tZ:.*/|\t|' |
          awk -F'\t' -v name="$name" '{ printf "  %-6s %9.1f  %s\n", name, $1, $2 }'
      done ;;
    standin)
      find /usr/share/openclipart -name '*.svg' -type f | sort | python3 -c '
import re, sys
stop = re.compile(r"<(?:svg:)?stop\b[^>]*>")
offset = re.compile(r"\boffset\s*=\s*[\"\x27]\s*([^\"\x27]*)[\"\x27]")
gradient = re.compile(r"<(?:svg:)?(linearGradient|radialGradient)\b[^>]*?(?:/>|>.*?</(?:svg:)?\1>)", re.S)
def value(text):
    text = text.strip()
    try:
        return float(text[:-1]) / 100 if text.endswith("%") else float(text)
    except ValueError:
        return 0.0
for path in sys.stdin.read().split():
    text = open(path, errors="replace").read()
    for g in gradient.finditer(text):
        last, at_one = 0.0, 0
        for s in stop.finditer(g.group(0)):
            m = offset.search(s.group(0))
            last = max(last, min(max(value(m.group(1)) if m else 0.0, 0.0), 1.0))
            at_one += last >= 1
        if at_one >= 2:
            print(path)
            break
' > "$work/standin.txt"
      find /usr/share/icons/breeze /usr/share/icons/breeze-dark -name '*.svg' -type f -print0 | sort -z |
        { xargs -0 grep -l -E 'stop-color(:|=")currentColor' || true; } >> "$work/standin.txt"
      to_windows "$work/standin.txt"
      echo "== standin: $(wc -l < "$work/standin.txt") files, the current DLL drawn by each stand-in"
      measure standin before "$base_src/build/win64/bin" "${dlls[after]}" "$work/standin.txt"
      measure standin after "$build/bin" "${dlls[after]}" "$work/standin.txt"
      moved standin ;;
    *) echo "unknown set: $set" >&2; exit 2 ;;
  esac
done
