#!/usr/bin/env bash
# Times documents built to make the handler work out of proportion to their
# size (tests/support/bomb_documents.h) through the real DLL under Wine, each in
# a process of its own: time, peak working set, answer. With a git revision as
# BASELINE, that revision's DLL is measured in the same run on the documents
# named after it (all when none is named; some took minutes there). Prints
# figures; not a test.
#   scripts/bench-bombs.sh [BASELINE_REVISION [DOCUMENT...]]
# BOMB_TIMEOUT (s, default 900) ends a run that takes longer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
baseline=${1:-}
shift || true
limit=${BOMB_TIMEOUT:-900}

cmake --preset win64 >/dev/null
cmake --build --preset win64 --target tarnvik_thumbnails softd2d bomb_benchmark >/dev/null
build=$root/build/win64
work=$build/bench-bombs
mkdir -p "$work"
run() { timeout "$limit" cmake/wine-run.sh "$build" "$build/bin/bomb_benchmark.exe" "$@" ||
          echo "  (no answer within $limit s, or the process failed: status $?)"; }

cmake/wine-server.sh "$build" start
trap 'cmake/wine-server.sh "$build" stop' EXIT
run write "Z:$work/documents"
documents=("$work"/documents/*)

echo "== this tree"
for f in "${documents[@]}"; do run run "Z:$build/bin/tarnvik_thumbnails.dll" "Z:$f"; done

if [ -n "$baseline" ]; then
  # The baseline's own sources, built beside ours (only the DLL); the stand-ins
  # beside the benchmark are this tree's.
  src=$work/baseline-src
  rm -rf "$src" && mkdir -p "$src"
  git archive "$baseline" | tar -x -C "$src"
  (cd "$src" && cmake --preset win64 >/dev/null && cmake --build --preset win64 --target tarnvik_thumbnails >/dev/null)
  echo "== $baseline"
  if [ $# -gt 0 ]; then documents=(); for name in "$@"; do documents+=("$work/documents/$name"); done; fi
  for f in "${documents[@]}"; do run run "Z:$src/build/win64/bin/tarnvik_thumbnails.dll" "Z:$f"; done
fi
