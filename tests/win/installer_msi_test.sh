#!/usr/bin/env bash
# The MSI package end to end, under Wine, in two private prefixes with a wineserver each:
# the package's tables; a per-machine install whose registry rows equal a regsvr32
# registration of the same DLL in the other prefix; thumbhost drawing the examples through the
# registered class; an upgrade to a higher version and the refusal of a lower one; an
# uninstall that leaves no file and no key of ours but keeps a preference value set before the
# install; then a per-user install, with its rows under the user's classes only, a thumbnail
# drawn through them, and an uninstall that leaves nothing.
#   installer_msi_test.sh SOURCE_DIR BUILD_DIR VERSION
set -u
source=$(realpath "$1") build=$(realpath "$2") version=$3
bin=$build/bin
work=$build/installer-test
run_dir=$work/run
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

clsid='{A884A812-58FD-47D5-BDA6-4FAB4FABDCD9}'
handler='{E357FCCD-A995-4576-B01F-234630154E96}'
preview='{AA089176-AE0F-4014-AEEF-C224907813C7}'
preview_handler='{8895B1C6-B41F-4C1C-A562-0D564250836F}'
preview_list='HKLM\Software\Microsoft\Windows\CurrentVersion\PreviewHandlers'
other_previewer='{11111111-2222-3333-4444-555555555555}'
upgrade_code='{E0A6B7F2-ED65-40F8-B1B2-EDF048713B66}'
folder='Tarnvik SVG Thumbnails'
win_folder="C:\\Program Files\\$folder"
classes='HKLM\Software\Classes'
user_classes='HKCU\Software\Classes'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
IFS=. read -r major minor patch <<< "$version"
higher="$major.$minor.$((patch + 1))"

win_path() { printf 'Z:%s' "$1" | tr / '\\'; }
# Each prefix is a "build dir" for the project's Wine wrappers: PREFIX_DIR/wineprefix.
wine_in() { local dir=$1; shift; "$source/cmake/wine-run.sh" "$dir" "$@"; }
quiet() { "$@" >/dev/null 2>&1; }

rm -rf "$run_dir"
mkdir -p "$run_dir"
msi_dir=$run_dir/msi reg_dir=$run_dir/regsvr32
# Each server is stopped while its prefix still exists (it is found through the prefix).
# The prefixes (700 MB each) go in any case; logs and exports stay after a failure.
cleanup() {
  "$source/cmake/wine-server.sh" "$msi_dir" stop
  "$source/cmake/wine-server.sh" "$reg_dir" stop
  rm -rf "$msi_dir/wineprefix" "$reg_dir/wineprefix"
  [ $failures -ne 0 ] || rm -rf "$run_dir"
}
trap cleanup EXIT

# --- the packages ---------------------------------------------------------------------
# The higher version packs the same binaries: only its product version matters to an upgrade.
build_msi() { SOURCE_DATE_EPOCH=1700000000 "$source/installer/build-msi.sh" "$1" \
                "$bin/tarnvik_thumbnails.dll" "$bin/thumbhost.exe" "$2" 2>&1; }
build_msi "$version" "$run_dir/current.msi" || { fail "building the $version package"; exit 1; }
build_msi "$higher" "$run_dir/higher.msi" || { fail "building the $higher package"; exit 1; }
build_msi "$version" "$run_dir/again.msi" || fail "building the $version package again"
cmp -s "$run_dir/current.msi" "$run_dir/again.msi" || fail "two builds of the same package differ"
current=$run_dir/current.msi

# Rows of one table of a package, tab-separated, without the three header lines.
table() { msiinfo export "$1" "$2" 2>/dev/null | tr -d '\r' | tail -n +4; }
# expect_table PACKAGE TABLE COLUMNS EXPECTED-ROWS: the chosen columns of every row, sorted.
expect_table() {
  local rows
  rows=$(table "$1" "$2" | cut -f"$3" | LC_ALL=C sort)
  [ "$rows" = "$(LC_ALL=C sort <<< "$4")" ] || fail "table $2 (columns $3):
$rows
expected:
$(LC_ALL=C sort <<< "$4")"
}
property() { table "$1" Property | awk -F'\t' -v p="$2" '$1 == p { print $2 }'; }
T=$'\t'

# Exactly the keys and values DllRegisterServer writes, under the classes of the install's
# context (root -1: HKCU per user, HKLM per machine), with the installed file's path; no other
# file than the DLL and the host (no stand-ins), both 64-bit components.
expect_table "$current" Registry 2-6 "\
-1${T}Software\\Classes\\CLSID\\$clsid${T}${T}Tarnvik SVG Thumbnail Provider${T}Handler
-1${T}Software\\Classes\\CLSID\\$clsid\\InprocServer32${T}${T}[#TarnvikDll]${T}Handler
-1${T}Software\\Classes\\CLSID\\$clsid\\InprocServer32${T}ThreadingModel${T}Apartment${T}Handler
-1${T}Software\\Classes\\.svg\\shellex\\$handler${T}${T}$clsid${T}Handler
-1${T}Software\\Classes\\.svgz\\shellex\\$handler${T}${T}$clsid${T}Handler
-1${T}Software\\Classes\\CLSID\\$preview${T}${T}Tarnvik SVG Preview Handler${T}Preview
-1${T}Software\\Classes\\CLSID\\$preview${T}DisplayName${T}Tarnvik SVG Preview Handler${T}Preview
-1${T}Software\\Classes\\CLSID\\$preview${T}AppID${T}{6D2B5079-2F0B-48DD-AB7F-97CEC514D30B}${T}Preview
-1${T}Software\\Classes\\CLSID\\$preview\\InprocServer32${T}${T}[#TarnvikDll]${T}Preview
-1${T}Software\\Classes\\CLSID\\$preview\\InprocServer32${T}ThreadingModel${T}Apartment${T}Preview
-1${T}Software\\Classes\\.svg\\shellex\\$preview_handler${T}${T}$preview${T}Preview
-1${T}Software\\Classes\\.svgz\\shellex\\$preview_handler${T}${T}$preview${T}Preview
-1${T}Software\\Microsoft\\Windows\\CurrentVersion\\PreviewHandlers${T}$preview${T}Tarnvik SVG Preview Handler${T}Preview"
# The preview is a feature of its own, which an administrator can leave out.
expect_table "$current" FeatureComponents 1-2 "\
Main${T}Handler
Main${T}Host
Preview${T}Preview"
expect_table "$current" File 1-3,5,6 "\
TarnvikDll${T}Handler${T}tarnvik_thumbnails.dll${T}$version.0${T}1033
Thumbhost${T}Host${T}thumbhost.exe${T}$version.0${T}1033"
[ -z "$(table "$current" MsiFileHash)" ] || fail "versioned files with a MsiFileHash row"
# The preview's key path is its class key's default value (wixl names the row by a hash).
preview_key_path=$(table "$current" Registry |
  awk -F'\t' -v key="Software\\\\Classes\\\\CLSID\\\\$preview" '$3 == key && $4 == "" { print $1 }')
[ -n "$preview_key_path" ] || fail "no Registry row for the preview's class key"
expect_table "$current" Component 1,3,4,6 "\
Handler${T}INSTALLFOLDER${T}256${T}TarnvikDll
Host${T}INSTALLFOLDER${T}256${T}Thumbhost
Preview${T}INSTALLFOLDER${T}260${T}$preview_key_path"
expect_table "$current" Directory 1-3 "\
INSTALLFOLDER${T}ProgramFiles64Folder${T}$folder
ProgramFiles64Folder${T}TARGETDIR${T}.
TARGETDIR${T}${T}SourceDir"
# Older versions are found and removed; a newer one only detected, and the launch condition
# refuses to go on.
expect_table "$current" Upgrade 1-5,7 "\
$upgrade_code${T}${T}$version${T}${T}1${T}WIX_UPGRADE_DETECTED
$upgrade_code${T}$version${T}${T}${T}2${T}WIX_DOWNGRADE_DETECTED"
expect_table "$current" LaunchCondition 1 "NOT WIX_DOWNGRADE_DETECTED"
# No custom action, no self-registration, nothing embedded to run.
for name in CustomAction SelfReg Binary; do
  [ -z "$(table "$current" "$name")" ] || fail "table $name is not empty"
done
sequence() { table "$current" InstallExecuteSequence | awk -F'\t' -v a="$1" '$1 == a { print $3 }'; }
remove=$(sequence RemoveExistingProducts) validate=$(sequence InstallValidate) init=$(sequence InstallInitialize)
[ -n "$remove" ] && [ "$remove" -gt "${validate:-0}" ] && [ "$remove" -lt "${init:-0}" ] \
  || fail "RemoveExistingProducts at '$remove', not between InstallValidate ($validate) and InstallInitialize ($init)"
for action in InstallFiles WriteRegistryValues RemoveRegistryValues RemoveFiles RegisterProduct PublishProduct; do
  [ -n "$(sequence "$action")" ] || fail "no $action in InstallExecuteSequence"
done
msiinfo suminfo "$current" | grep -q '^Template: x64;1033' || fail "the package is not marked x64"
[ "$(property "$current" ProductVersion)" = "$version" ] || fail "ProductVersion is not $version"
[ "$(property "$current" Manufacturer)" = Tarnvik ] || fail "Manufacturer is not Tarnvik"
# Per user by default, per machine with ALLUSERS=1, and marked as needing no elevation (bit 3 of
# the word count, which msiinfo calls Source).
[ "$(property "$current" ALLUSERS)" = 2 ] && [ "$(property "$current" MSIINSTALLPERUSER)" = 1 ] \
  || fail "not a package for one user or the machine"
words=$(msiinfo suminfo "$current" | sed -n 's/^Source: \([0-9]*\) .*/\1/p')
[ -n "$words" ] && [ $((words & 8)) -ne 0 ] || fail "the package asks for elevation (word count '$words')"
[ "$(property "$current" UpgradeCode)" = "$(property "$run_dir/higher.msi" UpgradeCode)" ] \
  || fail "the two versions have different upgrade codes"
[ "$(property "$current" ProductCode)" != "$(property "$run_dir/higher.msi" ProductCode)" ] \
  || fail "the two versions have the same product code"

# --- two prefixes: one for the package, one for regsvr32 --------------------------------
template=$work/template
if [ ! -f "$template/wineprefix/system.reg" ]; then
  rm -rf "$template" && mkdir -p "$template"
  "$source/cmake/wine-server.sh" "$template" start && "$source/cmake/wine-server.sh" "$template" stop
  WINEPREFIX=$template/wineprefix wineserver -w
fi
for dir in "$msi_dir" "$reg_dir"; do
  mkdir -p "$dir" && cp -a "$template/wineprefix" "$dir/" \
    && "$source/cmake/wine-server.sh" "$dir" start || { fail "no Wine prefix in $dir"; exit 1; }
done

# Every key and value under HKLM\Software\Classes (or KEY), one sorted line each ("[key]|" for
# the key, "[key]|name=data" per value), from the prefix's own reg export; nothing for a missing
# key. The Windows Installer's own bookkeeping (Classes\Installer) is left out.
class_records() {
  local dir=$1 key=${2:-$classes} file=$1/classes.reg
  quiet wine_in "$dir" reg query "$key" || return 0
  # Runs in a command substitution: a failure shows as a line that matches no real state.
  quiet wine_in "$dir" reg export "$key" "$(win_path "$file")" /y || { echo "reg export failed in $dir"; return; }
  iconv -f UTF-16LE -t UTF-8 "$file" | tr -d '\r' | sed 's/^\xEF\xBB\xBF//' | awk '
    /\\$/ { sub(/\\$/, ""); held = held $0; next }
    { line = held $0; held = ""; sub(/^ +/, "", line) }
    line ~ /^\[/ { key = line; print key "|"; next }
    line ~ /^("|@)/ { print key "|" line }' \
    | grep -v '^\[HKEY_[A-Z_]*\\Software\\Classes\\Installer[]\\]' | LC_ALL=C sort
}
# The values of the machine's list of preview handlers, "name=data" sorted.
preview_records() {
  local dir=$1 file=$1/previewers.reg
  quiet wine_in "$dir" reg export "$preview_list" "$(win_path "$file")" /y || { echo "no list in $dir"; return; }
  iconv -f UTF-16LE -t UTF-8 "$file" | tr -d '\r' | grep '^"' | LC_ALL=C sort
}
# "KEY|DisplayVersion|Publisher" of each Add/Remove Programs entry named after the product.
arp_entries() {
  local file=$msi_dir/uninstall.reg
  quiet wine_in "$msi_dir" reg export "$uninstall_key" "$(win_path "$file")" /y || { echo "reg export failed"; return; }
  iconv -f UTF-16LE -t UTF-8 "$file" | tr -d '\r' | awk -F'=' '
    /^\[/ { if (ours) print key "|" ver "|" pub; key = $0; ours = 0; ver = ""; pub = "" }
    $1 == "\"DisplayName\"" && $2 == "\"Tarnvik SVG Thumbnails\"" { ours = 1 }
    $1 == "\"DisplayVersion\"" { ver = $2 } $1 == "\"Publisher\"" { pub = $2 }
    END { if (ours) print key "|" ver "|" pub }' | tr -d '"'
}
# msiexec ARGS...: quiet, with a verbose log per run kept in the run folder.
msi_runs=0 msi_log=
msiexec() {
  msi_runs=$((msi_runs + 1))
  msi_log=$run_dir/msiexec-$msi_runs.log
  quiet wine_in "$msi_dir" msiexec "$@" /qn /l*v "$(win_path "$msi_log")"
}

# A preference value set before anything is installed, in both prefixes alike.
for dir in "$msi_dir" "$reg_dir"; do
  quiet wine_in "$dir" reg add "$preview_list" /v "$other_previewer" /d "Other previewer" /f \
    || fail "cannot list another previewer in $dir"
  quiet wine_in "$dir" reg add 'HKCR\.svg' /v tarnviks_use_hardware /t REG_DWORD /d 0 /f \
    || fail "cannot set the preference in $dir"
done
before_msi=$(class_records "$msi_dir")
# Every file of the package's prefix, to find what an uninstall leaves behind.
drive_files() { (cd "$msi_dir/wineprefix/drive_c" && find . -type f | LC_ALL=C sort); }
files_before=$(drive_files)
before_reg=$(class_records "$reg_dir")

# --- install, and compare with regsvr32 --------------------------------------------------
# For the machine, as an administrator asks for it (the package's default is the user).
msiexec /i "$(win_path "$current")" ALLUSERS=1 || fail "msiexec /i of $version exited with $?"
installed=$msi_dir/wineprefix/drive_c/Program\ Files/$folder
expect_installed_files() {
  [ "$(ls "$installed" 2>/dev/null)" = $'tarnvik_thumbnails.dll\nthumbhost.exe' ] \
    || fail "installed files $1: $(ls "$installed" 2>&1 | tr '\n' ' ')"
}
expect_installed_files "after the install"
cmp -s "$installed/tarnvik_thumbnails.dll" "$bin/tarnvik_thumbnails.dll" || fail "the installed DLL is not the built one"

# regsvr32 registers the same DLL at the same path in the other prefix.
mkdir -p "$reg_dir/wineprefix/drive_c/Program Files/$folder"
cp "$installed/tarnvik_thumbnails.dll" "$reg_dir/wineprefix/drive_c/Program Files/$folder/"
quiet wine_in "$reg_dir" regsvr32 /s "$win_folder\\tarnvik_thumbnails.dll" || fail "regsvr32 /s exited with $?"

after_msi=$(class_records "$msi_dir")
added_msi=$(LC_ALL=C comm -13 <(echo "$before_msi") <(echo "$after_msi"))
added_reg=$(LC_ALL=C comm -13 <(echo "$before_reg") <(class_records "$reg_dir"))
[ "$added_msi" = "$added_reg" ] || fail "the package's registry rows differ from regsvr32's:
$(diff <(echo "$added_reg") <(echo "$added_msi") | sed 's/^</regsvr32:/; s/^>/package: /')"
[ -z "$(LC_ALL=C comm -23 <(echo "$before_msi") <(echo "$after_msi"))" ] || fail "the install changed or removed existing keys"
server_line="[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\$clsid\\InprocServer32]|@=\"C:\\\\Program Files\\\\$folder\\\\tarnvik_thumbnails.dll\""
grep -qxF "$server_line" <<< "$added_msi" || fail "no InprocServer32 path among the added values:
$added_msi"
[ "$(grep -c '|.' <<< "$added_msi")" -eq 12 ] || fail "not twelve values added:
$added_msi"
previewers_msi=$(preview_records "$msi_dir")
[ "$previewers_msi" = "$(preview_records "$reg_dir")" ] || fail "the lists of preview handlers differ:
$previewers_msi"
[ "$previewers_msi" = "$(printf '"%s"="Tarnvik SVG Preview Handler"\n"%s"="Other previewer"' "$preview" "$other_previewer" | LC_ALL=C sort)" ] \
  || fail "the list of preview handlers after the install: $previewers_msi"

# --- thumbhost through the registered class ----------------------------------------------
# Wine has no Direct2D SVG renderer: the stand-ins go beside the installed host for this run only.
cp "$bin/d2d1.dll" "$bin/d3d11.dll" "$installed/"
examples=$(ls "$source"/examples/*.svg "$source"/examples/*.svgz | wc -l)
output=$(wine_in "$msi_dir" "$win_folder\\thumbhost.exe" --size 64 --out "$(win_path "$run_dir/thumbnails")" \
           "$(win_path "$source/examples")" 2>/dev/null)
status=$? output=${output//$'\r'/}
rm "$installed/d2d1.dll" "$installed/d3d11.dll"
[ $status -eq 0 ] || fail "thumbhost exited with $status"
grep -q "^$examples files: $((examples - 1)) drawn, 1 fallbacks, 0 without a thumbnail" <<< "$output" \
  || fail "thumbhost through the registered class:
$output"
[ "$(ls "$run_dir/thumbnails" 2>/dev/null | grep -c '\.png$')" -eq "$examples" ] || fail "not $examples PNG files"

# --- upgrade, and the refused downgrade ---------------------------------------------------
entries=$(arp_entries)
[ "$(wc -l <<< "$entries")" -eq 1 ] && [ "${entries#*|}" = "$version|Tarnvik" ] \
  || fail "Add/Remove Programs after the install: $entries"
msiexec /i "$(win_path "$run_dir/higher.msi")" ALLUSERS=1 || fail "msiexec /i of $higher exited with $?"
entries=$(arp_entries)
[ "$(wc -l <<< "$entries")" -eq 1 ] && [ "${entries#*|}" = "$higher|Tarnvik" ] \
  || fail "Add/Remove Programs after the upgrade: $entries"
[ "$(class_records "$msi_dir")" = "$after_msi" ] || fail "the upgrade changed the registration"
expect_installed_files "after the upgrade"
# Refused by the launch condition: ERROR_INSTALL_FAILURE (1603; Wine's exit status keeps the
# low byte) with the newer product found.
msiexec /i "$(win_path "$current")" ALLUSERS=1
status=$?
[ $status -eq $((1603 % 256)) ] || fail "installing the lower version $version over $higher exited with $status"
grep -aq "WIX_DOWNGRADE_DETECTED = {$(property "$run_dir/higher.msi" ProductCode | tr -d '{}')}" "$msi_log" \
  || fail "the lower version's run did not find $higher installed (log: $msi_log)"
[ "$(arp_entries)" = "$entries" ] || fail "Add/Remove Programs after the refused downgrade: $(arp_entries)"
expect_installed_files "after the refused downgrade"

# --- uninstall ------------------------------------------------------------------------------
msiexec /x "$(win_path "$run_dir/higher.msi")" || fail "msiexec /x exited with $?"
[ -z "$(arp_entries)" ] || fail "Add/Remove Programs still lists $(arp_entries)"
left=$(diff <(echo "$files_before") <(drive_files))
[ -z "$left" ] || fail "files differ from before the install:
$left"
[ ! -e "$installed" ] || fail "the folder $win_folder is still there"
after_uninstall=$(class_records "$msi_dir")
[ "$(preview_records "$msi_dir")" = "\"$other_previewer\"=\"Other previewer\"" ] \
  || fail "the list of preview handlers after the uninstall: $(preview_records "$msi_dir")"
[ "$after_uninstall" = "$before_msi" ] || fail "the registry differs from before the install:
$(diff <(echo "$before_msi") <(echo "$after_uninstall"))"
grep -qxF '[HKEY_LOCAL_MACHINE\Software\Classes\.svg]|"tarnviks_use_hardware"=dword:00000000' <<< "$after_uninstall" \
  || fail "the preference value under .svg is gone"
# COM no longer finds the class.
output=$(wine_in "$msi_dir" "$bin/thumbhost.exe" --out "$(win_path "$run_dir/after")" \
           "$(win_path "$source/examples/shapes.svg")" 2>/dev/null | tr -d '\r')
grep -Fq "HRESULT(0x80040154)" <<< "$output" || fail "the class is still usable after the uninstall: $output"

# --- per user ---------------------------------------------------------------------------------
# Windows Installer installs the package per user when MSIINSTALLPERUSER=1 meets a user without
# elevation: it clears ALLUSERS and writes the HKMU rows under HKCU. Wine decides the context
# from the package's own ALLUSERS, before the command line, and its user is always privileged,
# so the per-user run uses a copy without the ALLUSERS row, which is what Windows resolves it
# to. (Wine does not move ProgramFiles64Folder to %LOCALAPPDATA%\Programs for it either.)
peruser=$run_dir/peruser.msi
cp "$current" "$peruser" && msibuild "$peruser" -q "DELETE FROM Property WHERE Property = 'ALLUSERS'" \
  || fail "no per-user copy of the package"
user_before=$(class_records "$msi_dir" "$user_classes")
machine_before=$(class_records "$msi_dir")
# All of HKCU, but for the Windows Installer's empty bookkeeping keys, which stay.
hkcu_records() { class_records "$msi_dir" HKCU | grep -v '^\[HKEY_CURRENT_USER\\Software\\Microsoft\\Installer[]\\].*|$'; }
hkcu_before=$(hkcu_records)
msiexec /i "$(win_path "$peruser")" || fail "msiexec /i per user exited with $?"
# The values regsvr32 wrote for the machine, now under the user's classes, and nothing for the
# machine. (The parents .svg, CLSID... are new keys here, so only the values are compared.)
user_added=$(LC_ALL=C comm -13 <(echo "$user_before") <(class_records "$msi_dir" "$user_classes") | grep '|.')
[ "$user_added" = "$(grep '|.' <<< "$added_reg" | sed 's/^\[HKEY_LOCAL_MACHINE\\/[HKEY_CURRENT_USER\\/' | LC_ALL=C sort)" ] \
  || fail "the per-user install's rows under $user_classes:
$user_added"
[ "$(class_records "$msi_dir")" = "$machine_before" ] || fail "the per-user install changed $classes"
expect_installed_files "after the per-user install"

# The Shell's way to the handler: the .svg handler key names the class, whose InprocServer32 names
# the DLL, all under the user's classes. Wine's COM does not read those (its HKCR is the
# machine's alone), so thumbhost loads the DLL the registration names.
reg_default() { wine_in "$msi_dir" reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'; }
named_class=$(reg_default "$user_classes\\.svg\\shellex\\$handler")
named_dll=$(reg_default "$user_classes\\CLSID\\$named_class\\InprocServer32")
[ "$named_class" = "$clsid" ] && [ "$named_dll" = "$win_folder\\tarnvik_thumbnails.dll" ] \
  || fail "the user's registration names '$named_class' at '$named_dll'"
cp "$bin/d2d1.dll" "$bin/d3d11.dll" "$installed/"
output=$(wine_in "$msi_dir" "$win_folder\\thumbhost.exe" --dll "$named_dll" --size 64 \
           --out "$(win_path "$run_dir/user-thumbnails")" "$(win_path "$source/examples/shapes.svg")" 2>/dev/null)
status=$? output=${output//$'\r'/}
rm "$installed/d2d1.dll" "$installed/d3d11.dll"
grep -q "^1 files: 1 drawn" <<< "$output" && [ $status -eq 0 ] \
  || fail "thumbhost through the user's registration (exit $status):
$output"

msiexec /x "$(win_path "$peruser")" || fail "msiexec /x per user exited with $?"
[ "$(hkcu_records)" = "$hkcu_before" ] || fail "HKCU differs from before the per-user install:
$(diff <(echo "$hkcu_before") <(hkcu_records))"
[ "$(class_records "$msi_dir")" = "$machine_before" ] || fail "the per-user uninstall changed $classes"
left=$(diff <(echo "$files_before") <(drive_files))
[ -z "$left" ] || fail "files differ from before the per-user install:
$left"

[ $failures -eq 0 ] && echo "installer: all checks passed"
exit $((failures > 0))
