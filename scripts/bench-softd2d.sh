#!/usr/bin/env bash
# Fidelity and speed of the Direct2D stand-in's SVG engine against librsvg on the
# Papirus icons: installs what it needs, builds natively, prints the figures.
#   scripts/bench-softd2d.sh [ICON_DIR] [TIMING_STRIDE]
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(g++ pkg-config librsvg2-dev librsvg2-bin papirus-icon-theme zlib1g-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
out=build/bench-softd2d
mkdir -p "$out"
# shellcheck disable=SC2046
g++ -std=c++23 -O2 -DNDEBUG -Wall -Wextra -Isoftd2d/engine \
    softd2d/engine/*.cpp bench/softd2d_fidelity.cpp \
    $(pkg-config --cflags --libs librsvg-2.0) -lz -o "$out/softd2d_fidelity"
exec "$out/softd2d_fidelity" "$@"
