#!/usr/bin/env bash
# Whole collections drawn through the DLL with the Direct2D stand-in, before
# (BASELINE's DLL and stand-in) and after, in one run, each against librsvg at
# 256 px, centred to the sub-pixel. A pixel is wrong when it and its eight
# neighbours all differ by more than 40 in some channel; a file passes with at
# most 0.1 % wrong. Prints, per set, how many thumbnails kept their bytes, the
# share of files that pass before and after, and every file that went from
# passing to failing or back. Not a test.
#
#   scripts/bench-collections.sh [BASELINE (ba867d2)] [SET...]
# SET: openclipart (every drawing), breeze (every icon of breeze and
# breeze-dark), papirus (every 4th icon), flags, cards (KDE's card decks),
# mahjongg (KDE's tile sets), graphviz (graphviz-doc's examples through dot),
# effects (every openclipart drawing, breeze and Papirus icon that sets a
# filter, a mask, a clip-path or a CSS transform).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
baseline=${1:-ba867d2}
shift || true
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(openclipart breeze papirus flags cards mahjongg graphviz)
scripts/install-deps.sh g++ pkg-config librsvg2-dev openclipart-svg breeze-icon-theme papirus-icon-theme \
  iso-flags-svg kdegames-card-data-kf5 kdegames-mahjongg-data-kf5 graphviz graphviz-doc

cmake --preset win64 >/dev/null
cmake --build --preset win64 --target tarnvik_thumbnails softd2d render_benchmark >/dev/null
build=$root/build/win64
work=$root/build/bench-collections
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
# shellcheck disable=SC2046
g++ -std=c++23 -O2 -Wall bench/render_fidelity.cpp $(pkg-config --cflags --libs librsvg-2.0) \
    -o "$work/render_fidelity"

list() {
  case $1 in
    openclipart) find /usr/share/openclipart -name '*.svg' -type f | sort ;;
    breeze) find /usr/share/icons/breeze /usr/share/icons/breeze-dark -name '*.svg' -type f | sort ;;
    papirus) find /usr/share/icons/Papirus -name '*.svg' -type f | sort | awk 'NR % 4 == 1' ;;
    flags) find /usr/share/iso-flags-svg -name '*.svg' -type f | sort ;;
    cards) find /usr/share/carddecks -name '*.svgz' -type f | sort ;;
    mahjongg) find /usr/share/kmahjongglib -name '*.svgz' -type f | sort ;;
    effects)
      find /usr/share/openclipart /usr/share/icons/breeze /usr/share/icons/breeze-dark /usr/share/icons/Papirus \
          -name '*.svg' -type f -print0 | sort -z |
        { xargs -0 grep -l -E '(filter|mask|clip-path)[[:space:]]*[=:]|transform-origin|transform[[:space:]]*:' || true; } ;;
    graphviz)
      mkdir -p "$work/graphviz"
      for graph in /usr/share/doc/graphviz/examples/graphs/*/*.gv*; do
        name=$(basename "$graph"); name=${name%.gz}; name=${name%.gv}
        if zcat -f "$graph" | timeout 30 dot -Tsvg > "$work/graphviz/$name.svg" 2>/dev/null; then
          echo "$work/graphviz/$name.svg"
        else
          rm -f "$work/graphviz/$name.svg"
        fi
      done | sort ;;
  esac
}

cmake/wine-server.sh "$build" start
trap 'cmake/wine-server.sh "$build" stop' EXIT
for set in "${sets[@]}"; do
  list "$set" > "$work/$set.txt"
  sed 's|^|Z:|' "$work/$set.txt" > "$work/$set-win.txt"
  for name in before after; do
    bin=$build/bin; [ "$name" = before ] && bin=$before
    out=$work/out-$set-$name; rm -rf "$out" && mkdir -p "$out"
    cmake/wine-run.sh "$build" "$bin/render_benchmark.exe" fidelity "Z:$bin/tarnvik_thumbnails.dll" \
      "Z:$work/$set-win.txt" "Z:$out" >/dev/null
    "$work/render_fidelity" "$work/$set.txt" "$out" --wrong --scores "$work/$set-$name.scores" >/dev/null
  done
  same=0; total=0
  while read -r n _; do
    total=$((total + 1))
    cmp -s "$work/out-$set-before/$n.bgra" "$work/out-$set-after/$n.bgra" 2>/dev/null && same=$((same + 1))
  done < "$work/out-$set-after/index.txt"
  echo "== $set: $total files, $same thumbnails byte-identical before and after"
  paste "$work/$set-before.scores" "$work/$set-after.scores" | awk -F'\t' '
    $1 == "refused" { refused++; next }
    { n++; b = $1 + 0; a = $3 + 0; pb += b <= 0.1; pa += a <= 0.1
      if (b <= 0.1 && a > 0.1) worse = worse sprintf("    worse  %7.3f %% -> %7.3f %%  %s\n", b, a, $2)
      if (b > 0.1 && a <= 0.1) better = better sprintf("    better %7.3f %% -> %7.3f %%  %s\n", b, a, $2) }
    END { printf "  at most 0.1 %% wrong against librsvg: %.2f %% -> %.2f %% of %d (librsvg refused %d)\n",
                 100 * pb / n, 100 * pa / n, n, refused
          printf "%s%s", better, worse }'
done
