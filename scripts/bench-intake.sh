#!/usr/bin/env bash
# Builds and runs the intake benchmark under Wine: Initialize on a 100 MiB
# in-memory stream against one memcpy, with the ratio and the peak memory.
#   scripts/bench-intake.sh [BUILD_DIR]   (default build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build/bench}")
cmake --preset win64 -B "$build" >/dev/null
cmake --build "$build" -j2 --target intake_benchmark
cmake/wine-server.sh "$build" start
trap 'cmake/wine-server.sh "$build" stop' EXIT
cmake/wine-run.sh "$build" "$build/bin/intake_benchmark.exe"
