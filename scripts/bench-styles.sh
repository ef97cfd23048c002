#!/usr/bin/env bash
# Style pre-pass benchmarks: the stylesheet reader natively (10 and 20 MiB), and
# under Wine the whole pre-pass: a 5 MB document with 500 class rules in loads
# of the document, the same with 500 rules of mixed selectors, 5,000 rules x
# 5,000 elements, selector lists, the peak
# memory of 100,000 selectors sharing one body, and the refusal of
# declarations over the write budget. Prints figures.
#
#   scripts/bench-styles.sh            the figures of the pre-pass as it is
#   scripts/bench-styles.sh --before   also the per-rule pre-pass it replaced
#                                      (minutes, and about 1 GB: every rule
#                                      queries the whole document, every
#                                      selector copies its body)
set -euo pipefail
cd "$(dirname "$0")/.."
before=${1:-}
scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target css_parse_bench >/dev/null
build/native/css_parse_bench

cmake --preset win64 >/dev/null
cmake --build --preset win64 --target styles_prepass_bench >/dev/null
build=$PWD/build/win64
cmake/wine-server.sh "$build" start
trap 'cmake/wine-server.sh "$build" stop' EXIT
bench() { cmake/wine-run.sh "$build" "$build/bin/styles_prepass_bench.exe" "$@"; }
bench loads $before
bench mixed
bench grid $before
bench lists $before
bench selectors
if [ "$before" = --before ]; then bench selectors --before 100000; fi
bench budget
if [ "$before" = --before ]; then bench budget --before; fi
