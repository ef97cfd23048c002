#!/usr/bin/env bash
# Builds the MSI package from installer/tarnvik_thumbnails.wxs with wixl:
#   build-msi.sh VERSION DLL THUMBHOST OUTPUT.msi
# The same inputs give the same bytes: the product code follows from the version, the package
# code from the version and the inputs' contents, and the files' and the database's times are
# SOURCE_DATE_EPOCH (default: the last commit's time). wixl knows no SOURCE_DATE_EPOCH and picks
# a random package code, so it runs under faketime and msibuild sets the code afterwards.
# DLL and THUMBHOST must carry VERSION in their version resource.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: build-msi.sh VERSION DLL THUMBHOST OUTPUT.msi" >&2; exit 2; }
version=$1 dll=$2 host=$3 output=$4
here=$(cd "$(dirname "$0")" && pwd)
wxs=$here/tarnvik_thumbnails.wxs
upgrade_code=E0A6B7F2-ED65-40F8-B1B2-EDF048713B66
: "${SOURCE_DATE_EPOCH:=$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)}"

uuid5() { python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper())' "$upgrade_code" "$1"; }
product_code=$(uuid5 "product $version")
package_code=$(uuid5 "package $version $(cat "$wxs" "$dll" "$host" | sha256sum | cut -d' ' -f1)")

# The cabinet records each file's time: stage copies with a fixed one.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$dll" "$stage/tarnvik_thumbnails.dll"
cp "$host" "$stage/thumbhost.exe"
touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*

fixed_time=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
frozen() { TZ=UTC faketime -f "$fixed_time" "$@"; }
mkdir -p "$(dirname "$output")"
output=$(realpath "$output")
# wixl takes only relative File/@Source paths. -a x64: it ignores Package/@Platform and would
# mark the package 32-bit.
(cd "$stage" && frozen wixl -a x64 -o "$output" \
  -D Version="$version" -D ProductCode="$product_code" \
  -D DllPath=tarnvik_thumbnails.dll -D ThumbhostPath=thumbhost.exe "$wxs")
# wixl leaves File.Version empty although both files carry a version resource (the project's
# version, language 1033), so Windows Installer would treat them as unversioned data files. A
# versioned file has no MsiFileHash row (one DELETE per row: msibuild removes only the first
# row of an unrestricted DELETE). wixl writes the root HKMU as 4, which Windows Installer does
# not know: its number is -1.
frozen msibuild "$output" \
  -q "UPDATE File SET Version = '$version.0', Language = '1033'" \
  -q "UPDATE Registry SET Root = -1 WHERE Root = 4" \
  -q "DELETE FROM MsiFileHash WHERE File_ = 'TarnvikDll'" \
  -q "DELETE FROM MsiFileHash WHERE File_ = 'Thumbhost'" \
  -s "Tarnvik SVG Thumbnails $version" Tarnvik "x64;1033" "{$package_code}"
