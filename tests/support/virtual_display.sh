#!/usr/bin/env bash
# virtual_display.sh WIDTHxHEIGHT COMMAND...: runs COMMAND on a virtual X display of that
# size of its own and returns its status.
# The server picks a free display number itself and names it once it accepts clients
# (-displayfd), so two runs never race for one number and nothing waits on a signal that
# can arrive before it is awaited. -noreset: a short-lived client (a poll for the window
# manager, say) that leaves as the last one would make the server reset, and a client
# connecting during the reset can be refused.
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

# display_up: the server has named its display and answers on it; sets DISPLAY_NUMBER.
display_up() {
    DISPLAY_NUMBER=$(head -1 "$DIR/display" 2>/dev/null)
    [ -n "$DISPLAY_NUMBER" ] && DISPLAY=":$DISPLAY_NUMBER" xdpyinfo >/dev/null 2>&1
}

for attempt in 1 2 3; do
    : >"$DIR/display"
    Xvfb -displayfd 3 -screen 0 "${SIZE}x24" -nolisten tcp -noreset \
        3>"$DIR/display" >"$DIR/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 120); do
        display_up && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.25
    done
    display_up && break
    echo "NOTE: the virtual display did not come up (try $attempt); its server said:"
    sed 's/^/  /' "$DIR/xvfb.log"
    stop_server
done
[ -n "$XVFB_PID" ] || { echo "FAIL: no virtual display after 3 tries"; exit 1; }

DISPLAY=":$DISPLAY_NUMBER" "$@"
rc=$?
stop_server
exit $rc
