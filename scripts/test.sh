#!/usr/bin/env bash
# Runs every test: installs what is missing, cross-builds the DLL and its tests
# and runs them under Wine, and builds and runs the native tests under
# AddressSanitizer and UBSan and the short fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake --preset win64 >/dev/null
cmake --build --preset win64

# The Wine tests keep about one core busy, so the native build, its tests and
# the fuzz run take the other meanwhile; their output follows the Wine tests'.
native_log=build/native-and-fuzz.log
mkdir -p build
(
    cmake --preset native >/dev/null
    cmake --build --preset native
    ctest --preset native
    scripts/fuzz-smoke.sh
) > "$native_log" 2>&1 &
native=$!

wine_status=0
ctest --preset win64 || wine_status=$?
native_status=0
wait "$native" || native_status=$?
cat "$native_log"

[ "$wine_status" -eq 0 ] || echo "test.sh: the Wine tests failed" >&2
[ "$native_status" -eq 0 ] || echo "test.sh: the native tests or the fuzz run failed" >&2
[ "$wine_status" -eq 0 ] && [ "$native_status" -eq 0 ]
