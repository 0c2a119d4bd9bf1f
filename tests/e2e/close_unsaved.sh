#!/usr/bin/env bash
# Closing the window over work not yet saved, in the real program under a small window
# manager (which gives the window the close protocol a user's desktop gives it), manual
# mode: one speaker measured on Time Alignment, then Alt+F4 must ask first ("프로그램 종료")
# and leave the program running when the question is cancelled with Escape; the next Alt+F4,
# answered "종료", ends it cleanly. Every wait is bounded.
set -u
BIN=${1:?usage: close_unsaved.sh path/to/Velq}

E2E_WINDOW_MANAGER=openbox
source "$(dirname "$0")/common.sh"

manual_under_window_manager

# 1. One speaker: the front-left tweeter, the first card of the Channels screen's first box
# (three columns from 14, 104; cards 38 high from 28 below a box's top).
STEP="the front-left tweeter switched on"
open_screen channels
BOX_W=$(( (PW - 20) / 3 - 8 ))
press_in_panel "the front-left tweeter's card" 20 132 $((BOX_W - 12)) 38

# 2. Time Alignment: "Out: 1", then the first row's Measure (32 into the row, the list from
# y 54); the measured channel draws its curve (0x00ffc8) in the frequency chart, the second
# of the three charts right of the 28 % left column.
STEP="the front-left tweeter measured"
open_screen sweep
select_output 1
LEFT_W=$(( (PW - 8) * 28 / 100 )); [ $LEFT_W -ge 270 ] || LEFT_W=270; [ $LEFT_W -le 340 ] || LEFT_W=340
CHART_W=$((PW - LEFT_W - 12)); CHART_H=$(( (PH - 58 - 4) / 3 ))
read -r CHART_X CHART_Y <<<"$(panel_point $((LEFT_W + 8)) $((54 + CHART_H + 2)))"
curve_drawn() { [ "$(colour_pixels "$CHART_X" "$CHART_Y" "$CHART_W" "$CHART_H" 00ffc8)" -ge $(($1 + 40)) ]; }
BEFORE=$(colour_pixels "$CHART_X" "$CHART_Y" "$CHART_W" "$CHART_H" 00ffc8)
xdotool mousemove --sync $(panel_point 47 101) click 1
wait_for 60 "$STEP: its curve in the frequency chart" curve_drawn "$BEFORE"

# close_request: Alt+F4 on the main window, and the quit question; sets QUESTION.
close_request() {
    xdotool windowactivate --sync "$MAIN" 2>/dev/null || true
    xdotool key --clearmodifiers alt+F4
    question() { QUESTION=$(window_named '프로그램 종료' | head -1); [ -n "$QUESTION" ]; }
    wait_for 20 "the question before quitting over unsaved work, after $1" question
}

# 3. Alt+F4 asks; Escape cancels it, and the program goes on: its screens still answer.
STEP="cancel"
close_request "the first Alt+F4"
[ -z "${VELQ_E2E_ARTIFACTS:-}" ] || { mkdir -p "$VELQ_E2E_ARTIFACTS" && import -window root "$VELQ_E2E_ARTIFACTS/quit-question.png"; }
press_until_closed "$QUESTION" Escape "the quit question"
kill -0 "$PID" 2>/dev/null || fail "the program ended although the quit was cancelled"
open_screen session
kill -0 "$PID" 2>/dev/null || fail "the program ended after the quit was cancelled"

# 4. Alt+F4 again, answered "종료" (the second button: Tab from "저장하기", then Return).
STEP="quit anyway"
close_request "the second Alt+F4"
wait_for 20 "the quit question to become the active window" has_focus "$QUESTION"
xdotool key Tab Return
await_exit 10 "'종료' in the quit question"
echo "PASS: with a measured speaker Alt+F4 asked first, Escape kept the program running, '종료' ended it in ${EXIT_MS} ms"
rm -rf "$WORK"
