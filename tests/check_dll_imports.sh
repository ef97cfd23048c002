#!/usr/bin/env bash
# Fails when the DLL imports anything but system DLLs (for example the mingw
# runtime: libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll).
set -u
objdump=$1 dll=$2
imports=$("$objdump" -p "$dll" | sed -n 's/^\s*DLL Name: //p')
[ -n "$imports" ] || { echo "no import table found in $dll"; exit 1; }
allowed='^(kernel32|user32|gdi32|advapi32|ole32|oleaut32|shell32|shlwapi|msvcrt|ucrtbase|d2d1|d3d11|dxgi|dwrite|combase|api-ms-win-[a-z0-9-]+)\.dll$'
status=0
while read -r name; do
  if ! printf '%s\n' "$name" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
    echo "non-system import: $name"
    status=1
  fi
done <<< "$imports"
[ $status -eq 0 ] && echo "imports: $(echo $imports)"
exit $status
