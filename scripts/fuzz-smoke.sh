#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UBSan) in the fuzz
# preset's build directory and runs each for a bounded time from its seed
# corpus. Fails on a crash, a sanitizer report or a leak. FUZZ_SECONDS
# overrides the 15 s.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build/fuzz
seconds=${FUZZ_SECONDS:-15}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target css_parser_fuzzer doctype_removal_fuzzer gzip_inflate_fuzzer byte_scan_fuzzer \
    pattern_geometry_fuzzer text_layout_fuzzer

for fuzzer in css_parser doctype_removal gzip_inflate byte_scan pattern_geometry text_layout; do
    corpus="fuzz/corpus/$fuzzer"
    # New inputs go to a scratch directory so the committed seeds stay as they are.
    scratch="$build_dir/corpus-$fuzzer"
    mkdir -p "$scratch"
    echo "fuzz-smoke: $fuzzer for ${seconds} s"
    "$build_dir/${fuzzer}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build_dir/$fuzzer-" -print_final_stats=1 "$scratch" "$corpus"
done
