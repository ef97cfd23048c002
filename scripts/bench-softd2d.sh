#!/usr/bin/env bash
# Fidelity and speed of the Direct2D stand-in's SVG engine against librsvg on the
# Papirus icons: installs what it needs, builds natively, prints the figures.
#   scripts/bench-softd2d.sh [ICON_DIR] [TIMING_STRIDE]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh g++ pkg-config librsvg2-dev librsvg2-bin papirus-icon-theme zlib1g-dev
out=build/bench-softd2d
mkdir -p "$out"
# shellcheck disable=SC2046
g++ -std=c++23 -O2 -DNDEBUG -Wall -Wextra -Isoftd2d/engine \
    softd2d/engine/*.cpp bench/softd2d_fidelity.cpp \
    $(pkg-config --cflags --libs librsvg-2.0) -lz -o "$out/softd2d_fidelity"
exec "$out/softd2d_fidelity" "$@"
