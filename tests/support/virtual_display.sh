#!/usr/bin/env bash
# virtual_display.sh WIDTHxHEIGHT COMMAND...: runs COMMAND on a virtual X display of that
# size of its own and returns its status.
# The display is taken from :99 up, never :0 (where the framework looks when DISPLAY is
# unset, so a test running beside this one would take the display for its own). The server's
# own lock decides between two runs that pick one number; the display counts as ours once
# its lock names our server and it answers, which a poll finds (no ready signal that can
# come before it is awaited). -noreset: a short-lived client (a poll for the window manager,
# say) that leaves as the last one would make the server reset, and a client connecting
# during the reset can be refused.
set -u
SIZE=$1; shift
command -v Xvfb >/dev/null || { echo "FAIL: Xvfb is not installed"; exit 1; }

DIR=$(mktemp -d)
XVFB_PID=
stop_server() {
    [ -z "$XVFB_PID" ] && return
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=
}
trap 'stop_server; rm -rf "$DIR"' EXIT
trap 'exit 143' TERM INT

# display_up N: our server holds display N and answers on it.
display_up() {
    [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$1-lock")" = "$XVFB_PID" ] && DISPLAY=":$1" xdpyinfo >/dev/null 2>&1
}

DISPLAY_NUMBER=99
for attempt in 1 2 3 4 5; do
    while [ -e "/tmp/.X$DISPLAY_NUMBER-lock" ]; do DISPLAY_NUMBER=$((DISPLAY_NUMBER + 1)); done
    Xvfb ":$DISPLAY_NUMBER" -screen 0 "${SIZE}x24" -nolisten tcp -noreset >"$DIR/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 120); do
        display_up "$DISPLAY_NUMBER" && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.25
    done
    display_up "$DISPLAY_NUMBER" && break
    echo "NOTE: no virtual display on :$DISPLAY_NUMBER (try $attempt); its server said:"
    sed 's/^/  /' "$DIR/xvfb.log"
    stop_server
    DISPLAY_NUMBER=$((DISPLAY_NUMBER + 1))
done
[ -n "$XVFB_PID" ] || { echo "FAIL: no virtual display after 5 tries"; exit 1; }

DISPLAY=":$DISPLAY_NUMBER" "$@"
rc=$?
stop_server
exit $rc
