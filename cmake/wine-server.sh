#!/usr/bin/env bash
# start|stop the private Wine prefix's persistent server: wine-server.sh BUILD_DIR start|stop
set -eu
export WINEPREFIX="$(realpath -m "$1")/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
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
    # Persistent: stays up between test processes until "stop".
    nohup wineserver -p >/dev/null 2>&1 </dev/null &
    # Wait until the server answers, so the first test does not race its start.
    for _ in $(seq 1 50); do
      if /usr/lib/wine/wine64 cmd /c exit 0 >/dev/null 2>&1; then
        # With Wine's default debugger an unhandled exception starts winedbg,
        # after which the process exits with 0: a crashed test would pass.
        # Without one the process ends with a failing exit code.
        /usr/lib/wine/wine64 reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
          /v Debugger /d '' /f >/dev/null 2>&1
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
