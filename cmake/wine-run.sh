#!/usr/bin/env bash
# Runs one Windows executable under Wine for ctest: wine-run.sh BUILD_DIR PROGRAM [ARGS...]
# The prefix is private to the build tree; a persistent wineserver (started by the
# wine_server_start test fixture) keeps process start-up cheap.
set -u
build_dir=$1
shift
export WINEPREFIX="$(realpath -m "$build_dir")/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts; our Direct2D/Direct3D stand-ins beside the
# test executables win over Wine's own DLLs.
export WINEDLLOVERRIDES="mscoree,mshtml=;d2d1,d3d11=n,b"
# The fonts wine-server.sh registered, and no host font besides.
export FONTCONFIG_FILE="$(dirname "$(realpath "$0")")/fonts-none.conf"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine
exec "$wine" "$@"
