#!/usr/bin/env bash
# End to end with the real clients, in the build tree's Wine prefix: regsvr32
# registers the built DLL, reg query finds the five values, regsvr32 /u removes
# the four keys and leaves .svg, .svgz, their shellex keys and CLSID in place.
# Then the same for the current user alone (regsvr32 /n /i:user, which calls
# DllInstall only), under HKCU\Software\Classes and nothing for the machine.
#   registration_regsvr32_test.sh WINE_RUN BUILD_DIR DLL
set -u
wine_run=$1 build_dir=$2 dll=$3
win_dll="Z:$(printf '%s' "$dll" | tr / '\\')"
clsid='{A884A812-58FD-47D5-BDA6-4FAB4FABDCD9}'
handler='{E357FCCD-A995-4576-B01F-234630154E96}'
preview='{AA089176-AE0F-4014-AEEF-C224907813C7}'
preview_handler='{8895B1C6-B41F-4C1C-A562-0D564250836F}'
preview_list='HKLM\Software\Microsoft\Windows\CurrentVersion\PreviewHandlers'
other='{11111111-2222-3333-4444-555555555555}'
failures=0

run() { "$wine_run" "$build_dir" "$@" 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect_value KEY VALUE-ARGS... -- EXPECTED: the query's REG_SZ data equals EXPECTED (any case).
expect_value() {
  local key=$1 expected=${*: -1} output data
  output=$(run reg query "$key" "${@:2:$#-3}") || { fail "reg query $key ${*:2:$#-3} found nothing"; return; }
  data=$(printf '%s\n' "$output" | sed -n 's/^ *[^ ]*  *REG_SZ  *//p' | head -n 1)
  [ "${data,,}" = "${expected,,}" ] || fail "$key ${*:2:$#-3}: '$data', expected '$expected'"
}
expect_key() { run reg query "$1" >/dev/null || fail "$1 is missing"; }
expect_no_key() { ! run reg query "$1" >/dev/null || fail "$1 is still there"; }

# Another product's preview handler, which both directions must keep.
run reg add "$preview_list" /v "$other" /d "Other previewer" /f >/dev/null || fail "cannot list another previewer"
run regsvr32 /s "$win_dll" || fail "regsvr32 /s exited with $?"
expect_value "HKCR\\CLSID\\$clsid" /ve -- "Tarnvik SVG Thumbnail Provider"
expect_value "HKCR\\CLSID\\$clsid\\InprocServer32" /ve -- "$win_dll"
expect_value "HKCR\\CLSID\\$clsid\\InprocServer32" /v ThreadingModel -- "Apartment"
expect_value "HKCR\\.svg\\shellex\\$handler" /ve -- "$clsid"
expect_value "HKCR\\.svgz\\shellex\\$handler" /ve -- "$clsid"
expect_value "HKCR\\CLSID\\$preview" /ve -- "Tarnvik SVG Preview Handler"
expect_value "HKCR\\CLSID\\$preview" /v DisplayName -- "Tarnvik SVG Preview Handler"
expect_value "HKCR\\CLSID\\$preview" /v AppID -- "{6D2B5079-2F0B-48DD-AB7F-97CEC514D30B}"
expect_value "HKCR\\CLSID\\$preview\\InprocServer32" /ve -- "$win_dll"
expect_value "HKCR\\CLSID\\$preview\\InprocServer32" /v ThreadingModel -- "Apartment"
expect_value "HKCR\\.svg\\shellex\\$preview_handler" /ve -- "$preview"
expect_value "HKCR\\.svgz\\shellex\\$preview_handler" /ve -- "$preview"
expect_value "$preview_list" /v "$preview" -- "Tarnvik SVG Preview Handler"
expect_value "$preview_list" /v "$other" -- "Other previewer"

run regsvr32 /s /u "$win_dll" || fail "regsvr32 /s /u exited with $?"
for key in "CLSID\\$clsid\\InprocServer32" "CLSID\\$clsid" ".svg\\shellex\\$handler" \
           ".svgz\\shellex\\$handler" "CLSID\\$preview\\InprocServer32" "CLSID\\$preview" \
           ".svg\\shellex\\$preview_handler" ".svgz\\shellex\\$preview_handler"; do
  expect_no_key "HKCR\\$key"
done
! run reg query "$preview_list" /v "$preview" >/dev/null || fail "our previewer is still listed"
expect_value "$preview_list" /v "$other" -- "Other previewer"
run reg delete "$preview_list" /v "$other" /f >/dev/null
for key in CLSID .svg .svgz '.svg\shellex' '.svgz\shellex'; do
  expect_key "HKCR\\$key"
done

# --- for the current user -------------------------------------------------------
user='HKCU\Software\Classes'
run regsvr32 /s /n /i:user "$win_dll" || fail "regsvr32 /s /n /i:user exited with $?"
expect_value "$user\\CLSID\\$clsid" /ve -- "Tarnvik SVG Thumbnail Provider"
expect_value "$user\\CLSID\\$clsid\\InprocServer32" /ve -- "$win_dll"
expect_value "$user\\CLSID\\$clsid\\InprocServer32" /v ThreadingModel -- "Apartment"
expect_value "$user\\.svg\\shellex\\$handler" /ve -- "$clsid"
expect_value "$user\\.svgz\\shellex\\$handler" /ve -- "$clsid"
expect_no_key "HKLM\\Software\\Classes\\CLSID\\$clsid"
expect_no_key "HKLM\\Software\\Classes\\.svg\\shellex\\$handler"

run regsvr32 /s /u /n /i:user "$win_dll" || fail "regsvr32 /s /u /n /i:user exited with $?"
for key in "CLSID\\$clsid\\InprocServer32" "CLSID\\$clsid" ".svg\\shellex\\$handler" \
           ".svgz\\shellex\\$handler"; do
  expect_no_key "$user\\$key"
done
expect_key "$user\\.svg\\shellex"

# Any other command line is refused, and nothing is written.
! run regsvr32 /s /n /i:machine "$win_dll" || fail "regsvr32 /s /n /i:machine succeeded"
expect_no_key "$user\\CLSID\\$clsid"
expect_no_key "HKLM\\Software\\Classes\\CLSID\\$clsid"

[ $failures -eq 0 ] && echo "regsvr32 registered and unregistered $win_dll, for the machine and for the user"
exit $((failures > 0))
