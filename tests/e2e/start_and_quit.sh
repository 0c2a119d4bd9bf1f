#!/usr/bin/env bash
# Starts the real program on a virtual display, picks manual mode like a user,
# checks the main window and its screenshot, then quits it. Every wait is
# bounded: a step that does not happen fails with a message instead of hanging.
set -u
BIN=${1:?usage: start_and_quit.sh path/to/Velq}

if [ -z "${VELQ_E2E_INNER:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "FAIL: xvfb-run is not installed"; exit 1; }
    export VELQ_E2E_INNER=1
    exec timeout --kill-after=10 240 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$0" "$BIN"
fi

WORK=$(mktemp -d)
LOG="$WORK/velq.log"
PID=
fail() { echo "FAIL: $*"; [ -s "$LOG" ] && { echo "--- program output ---"; tail -50 "$LOG"; }; [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null; exit 1; }

# wait_for SECONDS DESCRIPTION COMMAND...: polls COMMAND until it succeeds.
wait_for() {
    local limit=$1 what=$2; shift 2
    local end=$((SECONDS + limit))
    while [ $SECONDS -lt $end ]; do
        "$@" >/dev/null 2>&1 && return 0
        kill -0 "$PID" 2>/dev/null || fail "the program exited while waiting for: $what"
        sleep 0.25
    done
    fail "timed out after ${limit}s waiting for: $what"
}
window_named() { xdotool search --onlyvisible --name "^$1\$"; }
# The mode chooser has no title: it is the program's visible 900 x 620 window.
chooser_window() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$PID" 2>/dev/null); do
        xdotool getwindowgeometry --shell "$w" | grep -q '^WIDTH=900$' || continue
        xdotool getwindowgeometry --shell "$w" | grep -q '^HEIGHT=620$' && { echo "$w"; return 0; }
    done
    return 1
}

export HOME="$WORK/home"; mkdir -p "$HOME"
"$BIN" >"$LOG" 2>&1 &
PID=$!

# 1. The mode chooser appears once the splash has ended.
wait_for 30 "the 900 x 620 mode chooser window" chooser_window
CHOOSER=$(chooser_window)

# 2. Click the manual card (the right-hand card of the chooser).
eval "$(xdotool getwindowgeometry --shell "$CHOOSER")"
xdotool mousemove $((X + WIDTH * 3 / 4)) $((Y + HEIGHT / 2)) click 1

# 3. The main window, titled exactly "Velq - Tessvane". The framework may
# replace its native window once while it sets up the title bar, so read the
# geometry of whichever window carries the title once it has settled.
main_geometry() {
    local w g
    w=$(window_named "Velq - Tessvane" | tail -1) || return 1
    [ -n "$w" ] || return 1
    g=$(xdotool getwindowgeometry --shell "$w" 2>/dev/null) || return 1
    echo "$g" | grep -q '^WIDTH=' || return 1
    MAIN=$w; GEOMETRY=$g
}
wait_for 30 "the main window titled 'Velq - Tessvane'" window_named "Velq - Tessvane"
sleep 1
wait_for 10 "the main window's geometry" main_geometry
main_geometry || fail "the main window disappeared"
eval "$GEOMETRY"
[ "$WIDTH" -ge 1100 ] && [ "$HEIGHT" -ge 700 ] || fail "main window is ${WIDTH}x${HEIGHT}, below its minimum size"
sleep 1

# 4. A screenshot that is not blank.
SHOT="$WORK/main.png"
import -window root "$SHOT" 2>/dev/null || fail "could not take a screenshot"
COLOURS=$(convert "$SHOT" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -format %k info: 2>/dev/null)
[ "${COLOURS:-0}" -gt 16 ] || fail "the main window's screenshot is blank (${COLOURS:-0} colours)"
mkdir -p "${VELQ_E2E_ARTIFACTS:-$WORK}" && cp "$SHOT" "${VELQ_E2E_ARTIFACTS:-$WORK}/main.png"

# 5. Quit. No window manager runs here, so the close button cannot be pressed:
# SIGINT is the framework's own quit request.
kill -INT "$PID"
end=$((SECONDS + 30))
while kill -0 "$PID" 2>/dev/null; do
    [ $SECONDS -lt $end ] || fail "the program did not exit within 30 s of the quit request"
    sleep 0.25
done
wait "$PID"; rc=$?
[ $rc -eq 0 ] || fail "the program exited with status $rc"
if grep -q -E 'ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:' "$LOG"; then
    fail "a sanitizer reported a fault"
fi
echo "PASS: started, chose manual mode, showed 'Velq - Tessvane' (${WIDTH}x${HEIGHT}, ${COLOURS} colours), quit cleanly"
rm -rf "$WORK"
