#!/usr/bin/env bash
# Runs every test: installs what is missing, cross-builds the DLL and its tests
# and runs them under Wine, and builds and runs the native tests under
# AddressSanitizer and UBSan, the short fuzz run, and a second build of the
# release files in a fresh clone that must give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake --preset win64 >/dev/null
cmake --build --preset win64

# The Wine tests keep about one core busy, so the native build, its tests, the
# fuzz run and the reproducibility check take the other meanwhile; their output
# follows the Wine tests'. The native tests and the fuzz targets share one
# clang build under ASan and UBSan (the fuzz preset), so the pure code is
# compiled once. The check packages this tree's build (already made above, so
# it only strips and packs) and compares it with a fresh clone's.
native_log=build/native-and-fuzz.log
mkdir -p build
(
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz
    ctest --preset fuzz
    scripts/fuzz-smoke.sh
    tests/check_reproducible_release.sh --against-tree
) > "$native_log" 2>&1 &
native=$!

wine_status=0
ctest --preset win64 || wine_status=$?
native_status=0
wait "$native" || native_status=$?
cat "$native_log"

[ "$wine_status" -eq 0 ] || echo "test.sh: the Wine tests failed" >&2
[ "$native_status" -eq 0 ] || echo "test.sh: the native tests, the fuzz run or the reproducibility check failed" >&2
[ "$wine_status" -eq 0 ] && [ "$native_status" -eq 0 ]
