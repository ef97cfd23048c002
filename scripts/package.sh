#!/usr/bin/env bash
# Builds the release files from the win64 build:
#   dist/tarnvik-svg-thumbnails-<version>-x64.msi   the installer (installer/build-msi.sh)
#   dist/tarnvik-svg-thumbnails-<version>-x64.zip   the DLL, thumbhost.exe, README.md, examples/
#   dist/SHA256SUMS                                 the sums of both and of the DLL in the zip
# The same sources give the same bytes, in any folder and at any time: the linker writes no
# time stamp, the compiler no folder (cmake/windows.cmake), every other time stamp is
# SOURCE_DATE_EPOCH (default: the last commit's time), entries are sorted, and the binaries
# are stripped of their debug information. tests/check_reproducible_release.sh holds that.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh

# strip writes SOURCE_DATE_EPOCH into the PE header instead of the current time.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target tarnvik_thumbnails thumbhost
build=$root/build/win64
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }

name=tarnvik-svg-thumbnails-$version-x64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
files=$stage/$name
mkdir "$files"
x86_64-w64-mingw32-strip -o "$files/tarnvik_thumbnails.dll" "$build/bin/tarnvik_thumbnails.dll"
x86_64-w64-mingw32-strip -o "$files/thumbhost.exe" "$build/bin/thumbhost.exe"
# The package's File rows state this version for both binaries: hold them to it.
python3 tests/check_version_resource.py "$version" \
  "$files/tarnvik_thumbnails.dll" tarnvik_thumbnails.dll "$files/thumbhost.exe" thumbhost.exe
cp README.md "$files/"
cp -r examples "$files/"
find "$files" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
find "$files" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

mkdir -p dist
installer/build-msi.sh "$version" "$files/tarnvik_thumbnails.dll" "$files/thumbhost.exe" "dist/$name.msi"
rm -f "dist/$name.zip"
# -X leaves out the owner and the extra time fields; TZ fixes the local time zip records.
(cd "$stage" && find "$name" | LC_ALL=C sort | TZ=UTC zip -X -q -@ "$root/dist/$name.zip")
# `sha256sum -c SHA256SUMS` in dist/ checks the downloads (--ignore-missing before the zip is
# unpacked there, the DLL after).
{
  (cd dist && sha256sum "$name.msi" "$name.zip")
  (cd "$stage" && sha256sum "$name/tarnvik_thumbnails.dll")
} > dist/SHA256SUMS
cat dist/SHA256SUMS
