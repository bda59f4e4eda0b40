#!/usr/bin/env bash
# wine_display.sh start|stop PREFIX: one virtual display for every Windows test of a Wine
# prefix. Wine's processes in one prefix share one desktop, so they must share one display;
# wine-run takes it from PREFIX.display.
set -u
action=$1 prefix=$(realpath -m "$2")
case "$action" in
  start)
    mkdir -p "$(dirname "$prefix")"
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    # -noreset: the server would reset whenever its last client left, turning away a Wine
    # process that connects meanwhile (see display.sh).
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
    echo $! >"$prefix.xvfb"
    read -r -t 20 number <"$fifo"
    rm -f "$fifo"
    [ -n "${number:-}" ] || { echo "Xvfb did not start"; exit 1; }
    echo ":$number" >"$prefix.display"
    ;;
  stop)
    WINEPREFIX=$prefix wineserver -k 2>/dev/null  # the Wine processes the tests left
    [ -f "$prefix.xvfb" ] && kill "$(cat "$prefix.xvfb")" 2>/dev/null
    rm -f "$prefix.xvfb" "$prefix.display"
    ;;
esac
exit 0
