#!/usr/bin/env bash
# Style pre-pass benchmarks: the stylesheet reader natively (10 and 20 MiB), and
# the whole pre-pass on a 5 MB document with 500 class rules under Wine against
# one MSXML load of it. Prints figures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target css_parse_bench >/dev/null
build/native/css_parse_bench

cmake --preset win64 >/dev/null
cmake --build --preset win64 --target styles_prepass_bench >/dev/null
build=$PWD/build/win64
cmake/wine-server.sh "$build" start
trap 'cmake/wine-server.sh "$build" stop' EXIT
cmake/wine-run.sh "$build" "$build/bin/styles_prepass_bench.exe"
