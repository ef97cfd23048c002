#!/usr/bin/env bash
# Builds the release files (scripts/package.sh) twice and fails unless the DLL, the MSI and the
# zip have the same SHA-256 both times. The two builds differ in all a packager's machine may:
# folder (paths of other lengths), clock (the second runs 400 days ahead, under faketime),
# time zone and umask. Each compiles from scratch (no ccache), so a path or a time that the
# compiler, the linker, strip, wixl, msibuild or zip writes shows.
#   check_reproducible_release.sh               two fresh clones of HEAD
#   check_reproducible_release.sh --against-tree
#       this tree's own build (made if missing) against one fresh clone of HEAD: one build
#       fewer, for scripts/test.sh. A tree with uncommitted changes falls back to two clones.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-clones}
commit=$(git -C "$source" rev-parse HEAD)
if [ "$mode" = --against-tree ] && [ -n "$(git -C "$source" status --porcelain --untracked-files=no)" ]; then
  echo "check_reproducible_release: the tree has uncommitted changes; building two clones of HEAD"
  mode=clones
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnvik-reproducible.XXXXXX")
keep=1
trap '[ $keep -eq 1 ] || rm -rf "$work"' EXIT

# clone DIR: a fresh clone of HEAD, with nothing built.
clone() {
  git clone -q --no-hardlinks "$source" "$1"
  git -C "$1" checkout -q --detach "$commit"
}
# package DIR [FAKETIME-OFFSET]: runs package.sh there without ccache, logging to DIR.log.
package() {
  local dir=$1 offset=${2:-} log=$1.log
  local clock=()
  [ -z "$offset" ] || clock=(faketime -f "$offset")
  local started=$SECONDS
  echo "check_reproducible_release: building in $dir${offset:+ at the clock $offset}"
  if ! (cd "$dir" && CCACHE_DISABLE=1 "${clock[@]}" ./scripts/package.sh) > "$log" 2>&1; then
    echo "check_reproducible_release: package.sh failed in $dir:" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
  echo "check_reproducible_release: built in $((SECONDS - started)) s"
}

first=$work/a-first-build-in-a-folder-with-a-much-longer-path/tarnvik-svg-thumbnails
second=$work/b
mkdir -p "$(dirname "$first")"
start=$SECONDS
if [ "$mode" = --against-tree ]; then
  first=$source
  package "$first"
else
  clone "$first"
  package "$first"
fi
clone "$second"
(umask 077 && TZ=Pacific/Chatham package "$second" +400d)

sums_a=$(cat "$first/dist/SHA256SUMS")
sums_b=$(cat "$second/dist/SHA256SUMS")
echo "$first:"
echo "$sums_a"
echo "$second:"
echo "$sums_b"
[ "$(wc -l <<< "$sums_a")" -eq 3 ] || { echo "FAIL: SHA256SUMS does not hold three sums" >&2; exit 1; }
if [ "$sums_a" != "$sums_b" ]; then
  echo "FAIL: the two builds differ (kept in $work)" >&2
  exit 1
fi
# The sums stand for the files: the MSI and the zip in dist/, the DLL inside the zip.
for dir in "$first" "$second"; do
  (cd "$dir/dist" && sha256sum --quiet -c --ignore-missing SHA256SUMS) \
    || { echo "FAIL: $dir/dist does not match its SHA256SUMS" >&2; exit 1; }
  dll=$(awk '$2 ~ /\/tarnvik_thumbnails\.dll$/ { print $2 }' "$dir/dist/SHA256SUMS")
  zip=$(awk '$2 ~ /\.zip$/ { print $2 }' "$dir/dist/SHA256SUMS")
  [ "$(unzip -p "$dir/dist/$zip" "$dll" | sha256sum | cut -d' ' -f1)" = \
    "$(awk -v f="$dll" '$2 == f { print $1 }' "$dir/dist/SHA256SUMS")" ] \
    || { echo "FAIL: the DLL in $dir/dist/$zip does not match SHA256SUMS" >&2; exit 1; }
done
keep=0
echo "check_reproducible_release: identical DLL, MSI and zip in $((SECONDS - start)) s"
