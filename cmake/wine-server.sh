#!/usr/bin/env bash
# start|stop the private Wine prefix's persistent server: wine-server.sh BUILD_DIR start|stop
set -eu
export WINEPREFIX="$(realpath -m "$1")/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# No host font through fontconfig: the prefix gets exactly the test fonts below.
export FONTCONFIG_FILE="$(dirname "$(realpath "$0")")/fonts-none.conf"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine

# Registers Debian's fonts-liberation and fonts-dejavu-core, and only them,
# where DirectWrite's system collection looks (HKLM ... Fonts). Host fonts that
# an older start of the prefix registered through fontconfig are taken out,
# and so is Wine's list of them, from which it would otherwise remove values
# of the same names at the next start.
register_test_fonts() {
  local key='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
  local reg="$WINEPREFIX/test-fonts.reg"
  {
    printf 'REGEDIT4\n\n[-HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\External Fonts]\n\n[%s]\n' "$key"
    "$wine" reg query "$key" 2>/dev/null | sed -n 's/^    \(.*\)    REG_SZ    Z:\\.*$/"\1"=-/p'
    dpkg-query -L fonts-liberation fonts-dejavu-core | grep '\.ttf$' | sort | while read -r file; do
      printf '"%s (TrueType)"="Z:%s"\n' "$(basename "$file" .ttf)" "${file//\//\\\\}"
    done
  } > "$reg"
  "$wine" regedit /S "Z:${reg//\//\\}" >/dev/null 2>&1
}
case "$2" in
  start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1 || true
      wineserver -w
    fi
    # Wine links the user's Desktop to $HOME, which every prefix on the machine
    # shares; the tests read and delete the debug log there, so give this
    # prefix a Desktop of its own.
    for desktop in "$WINEPREFIX"/drive_c/users/*/Desktop; do
      if [ -L "$desktop" ]; then rm "$desktop" && mkdir "$desktop"; fi
    done
    # Wine's null display driver keeps windows in memory: the preview pane's
    # tests create real windows and read their pixels back without an X
    # server. The desktop reads the setting when it starts, so it is written
    # before the persistent server (and with it the desktop) comes up.
    if ! grep -q '^"Graphics"="null"' "$WINEPREFIX/user.reg" 2>/dev/null; then
      "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
      timeout 60 wineserver -w || true
    fi
    # Persistent: stays up between test processes until "stop".
    nohup wineserver -p >/dev/null 2>&1 </dev/null &
    # Wait until the server answers, so the first test does not race its start.
    for _ in $(seq 1 50); do
      if "$wine" cmd /c exit 0 >/dev/null 2>&1; then
        # With Wine's default debugger an unhandled exception starts winedbg,
        # after which the process exits with 0: a crashed test would pass.
        # Without one the process ends with a failing exit code.
        "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
          /v Debugger /d '' /f >/dev/null 2>&1
        register_test_fonts
        exit 0
      fi
      sleep 0.2
    done
    echo "wineserver did not come up" >&2
    exit 1
    ;;
  stop)
    wineserver -k >/dev/null 2>&1 || true
    ;;
esac
