#!/usr/bin/env bash
# Measures the ratios that real files reach against the budgets of document
# preparation (inflated over compressed size; bytes the style pass writes over
# the file's size; the most attributes of one element, and the files that the
# DOM pass's budgets would draw without it), and runs the product's
# preparation on every file to show that no budget refuses one of them. Exits 1
# when one does. Prints figures; not a test.
#   scripts/bench-budgets.sh [BUILD_DIR]   (default build/win64)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh openclipart-svg breeze-icon-theme papirus-icon-theme adwaita-icon-theme \
    iso-flags-svg kdegames-card-data-kf5 kdegames-mahjongg-data-kf5
build=$(realpath -m "${1:-build/win64}")
[ -f "$build/CMakeCache.txt" ] || cmake --preset win64 -B "$build" >/dev/null
cmake --build "$build" -j2 --target budget_ratios >/dev/null
work=$build/bench-budgets
mkdir -p "$work"

# Every file of each collection, in name order (symbolic links are not files
# of their own).
list() { find "$2" -type f \( -name '*.svg' -o -name '*.svgz' \) | sort | sed "s|^|$1\tZ:|"; }
{
  list openclipart /usr/share/openclipart
  list breeze /usr/share/icons/breeze
  list Papirus /usr/share/icons/Papirus
  list Adwaita /usr/share/icons/Adwaita
  list iso-flags /usr/share/iso-flags-svg
  list carddecks /usr/share/carddecks
  list mahjongg /usr/share/kmahjongglib
} > "$work/files.txt"
echo "bench-budgets: $(wc -l < "$work/files.txt") files"

cmake/wine-server.sh "$build" start
trap 'cmake/wine-server.sh "$build" stop' EXIT
cmake/wine-run.sh "$build" "$build/bin/budget_ratios.exe" "Z:$work/files.txt"
