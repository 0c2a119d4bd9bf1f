#!/usr/bin/env bash
# SIGTERM and SIGINT while the real program (built with the sanitizers) starts, each sent once,
# as a script or a desktop session's end sends them; every end must come with status 0 and no
# sanitizer report (no window leaked).
# 1. As soon as the program takes the signal (its handler shows in /proc), before any window.
# 2. During the splash (its 480 x 320 window shown).
# Each for SIGTERM and SIGINT. Every wait is bounded.
set -u
BIN=${1:?usage: quit_at_start.sh path/to/Velq}

E2E_NO_START=1
source "$(dirname "$0")/common.sh"

# catches NUMBER: the program has a handler of its own for that signal (SigCgt in /proc).
catches() {
    local mask
    mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$PID/status" 2>/dev/null)
    [ -n "$mask" ] && (( (16#$mask >> ($1 - 1)) & 1 ))
}
splash_window() { window_sized 480 320; }

for signal in TERM INT; do
    number=$(kill -l "$signal")
    launch_program
    wait_for 60 "the program to take SIG$signal" catches "$number"
    kill -"$signal" "$PID"
    await_exit 30 "SIG$signal as soon as the program took it"
    echo "SIG$signal before the first window: ended in ${EXIT_MS} ms"

    launch_program
    wait_for 60 "the 480 x 320 splash" splash_window
    kill -"$signal" "$PID"
    await_exit 30 "SIG$signal during the splash"
    echo "SIG$signal during the splash: ended in ${EXIT_MS} ms"
done
echo "PASS: SIGTERM and SIGINT, sent once as the program took them and during the splash, ended it with status 0 and no sanitizer report"
rm -rf "$WORK"
