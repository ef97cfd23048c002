#!/usr/bin/env bash
# Runs thumbhost on the sample files through the real DLL and checks each
# result's size, HRESULT and fallback state, the PNG files and the contact sheet,
# and its answers to bad input.  Usage: thumbhost_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$(realpath "$1") source=$(realpath "$2")
run() { "$source/cmake/wine-run.sh" "$build" "$build/bin/thumbhost.exe" "$@"; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

output=$(run --dll "Z:$build/bin/tarnvik_thumbnails.dll" --size 128 --threads 2 \
             --out "Z:$out" --sheet "Z:$out/sheet.png" "Z:$source/examples" 2>&1)
status=$?
echo "$output"
[ $status -eq 0 ] || fail "exit status $status on the examples"

# PNG width and height from the IHDR chunk.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'; }

count=0
for file in "$source"/examples/*.svg "$source"/examples/*.svgz; do
  name=$(basename "$file")
  count=$((count + 1))
  line=$(grep -F "$name:" <<< "$output")
  [ -n "$line" ] || { fail "no line for $name"; continue; }
  expected="drawn"
  [ "$name" = malformed.svg ] && expected="fallback: red cross"
  grep -Fq "128x128, HRESULT(0x00000000)" <<< "$line" || fail "$name: $line"
  grep -Fq ", $expected" <<< "$line" || fail "$name: expected '$expected': $line"
  [ "$(png_size "$out/$name.png")" = 128x128 ] || fail "$name.png is not a 128x128 PNG"
done
[ $count -ge 12 ] || fail "only $count sample files"
grep -q "^$count files: $((count - 1)) drawn, 1 fallbacks, 0 without a thumbnail, 0 empty;" <<< "$output" \
  || fail "summary line"
[ -s "$out/sheet.png" ] && [ "$(od -An -c -j1 -N3 "$out/sheet.png" | tr -d ' ')" = PNG ] \
  || fail "no contact sheet"

# Bad input: a clear line each; non-zero only when nothing could be rendered.
empty=$(mktemp -d)
output=$(run --dll "Z:$build/bin/tarnvik_thumbnails.dll" --out "Z:$out/bad" \
             "Z:$empty" "Z:$out/missing.svg" 2>&1)
status=$?
echo "$output"
rmdir "$empty"
[ $status -ne 0 ] || fail "nothing rendered, yet exit status 0"
grep -q "no .svg or .svgz files in this folder" <<< "$output" || fail "no line for the empty folder"
grep -Fq "missing.svg: HRESULT(0x80070002), cannot open the file" <<< "$output" || fail "no line for the missing file"

output=$(run --dll "Z:$build/bin/tarnvik_thumbnails.dll" --out "Z:$out/mixed" \
             "Z:$out/missing.svg" "Z:$source/examples/shapes.svg" 2>&1)
status=$?
[ $status -eq 0 ] || fail "exit status $status although one file was rendered"

# A document that paints nothing is reported empty, not drawn.
mkdir -p "$out/blank"
printf '%s' '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"/>' > "$out/blank/nothing.svg"
output=$(run --dll "Z:$build/bin/tarnvik_thumbnails.dll" --size 32 --out "Z:$out/blank-out" "Z:$out/blank/nothing.svg" 2>&1)
status=$?
echo "$output"
[ $status -eq 0 ] || fail "exit status $status on an empty thumbnail"
grep -Fq "nothing.svg: 32x32, HRESULT(0x00000000)" <<< "$output" || fail "no line for nothing.svg"
grep -F "nothing.svg:" <<< "$output" | grep -Fq ", empty" || fail "nothing.svg not reported empty"
grep -q "^1 files: 0 drawn, 0 fallbacks, 0 without a thumbnail, 1 empty;" <<< "$output" || fail "summary of the empty thumbnail"

run --size 2>/dev/null && fail "usage error not reported"

if [ $failures -eq 0 ]; then echo "thumbhost: all checks passed"; fi
exit $((failures > 0))
