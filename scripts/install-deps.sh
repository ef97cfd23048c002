#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, when missing,
# and any further packages named as arguments (the benchmarks' own).
set -euo pipefail
packages=(
  cmake make python3
  g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine wine64
  googletest
  clang libclang-rt-14-dev
  unicode-data
  libz-mingw-w64-dev zlib1g-dev
  wixl msitools zip unzip faketime
  fonts-liberation fonts-dejavu-core
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
