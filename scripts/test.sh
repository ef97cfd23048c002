#!/usr/bin/env bash
# Runs every test: installs what is missing, cross-builds the DLL and its tests
# and runs them under Wine, then builds and runs the native tests under
# AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake --preset win64 >/dev/null
cmake --build --preset win64
ctest --preset win64

cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native
scripts/fuzz-smoke.sh
