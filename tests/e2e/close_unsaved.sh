#!/usr/bin/env bash
# Closing the window over work not yet saved, in the real program under a small window
# manager (which gives the window the close protocol a user's desktop gives it), manual
# mode: first only a job title typed on Save & Report, which no session save can keep, so
# Alt+F4 asks ("프로그램 종료") with "종료" and "취소" alone; then one speaker measured on
# Time Alignment, and Alt+F4 asks with "저장하기" as well and leaves the program running when
# the question is cancelled with Escape; the next Alt+F4, answered "종료", ends it cleanly.
# Every wait is bounded.
set -u
BIN=${1:?usage: close_unsaved.sh path/to/Velq}

E2E_WINDOW_MANAGER=openbox
source "$(dirname "$0")/common.sh"

manual_under_window_manager

# close_request: Alt+F4 on the main window, and the quit question; sets QUESTION.
close_request() {
    xdotool windowactivate --sync "$MAIN" 2>/dev/null || true
    xdotool key --clearmodifiers alt+F4
    question() { QUESTION=$(window_named '프로그램 종료' | head -1); [ -n "$QUESTION" ]; }
    wait_for 20 "the question before quitting over unsaved work, after $1" question
}
# question_buttons: how many buttons the question shows. A line 44 px above the box's bottom
# runs through its row of buttons above their labels; on the dark box only the buttons' light
# outlines cross it, twice a button (the box's own outline is left out).
question_buttons() {
    local info qx qy qw qh
    info=$(xwininfo -id "$QUESTION" 2>/dev/null) || fail "the quit question disappeared"
    qx=$(echo "$info" | sed -n 's/^ *Absolute upper-left X: *//p'); qy=$(echo "$info" | sed -n 's/^ *Absolute upper-left Y: *//p')
    qw=$(echo "$info" | sed -n 's/^ *Width: *//p'); qh=$(echo "$info" | sed -n 's/^ *Height: *//p')
    import -window root -crop "$((qw - 6))x1+$((qx + 3))+$((qy + qh - 44))" +repage -depth 8 rgb:- 2>/dev/null | python3 -c '
import sys
data = sys.stdin.buffer.read()
light = [max(data[i:i + 3]) >= 0x60 for i in range(0, len(data) - 2, 3)]
print(sum(1 for i, l in enumerate(light) if l and (i == 0 or not light[i - 1])) // 2)'
}
# expect_buttons N WHAT NAME: the question, drawn, shows N buttons (the screen kept as NAME.png
# with the artifacts).
expect_buttons() {
    local n=$1 what=$2 seen
    drawn() { [ "$(question_buttons)" -eq "$n" ]; }
    poll_for 10 drawn || true
    [ -z "${VELQ_E2E_ARTIFACTS:-}" ] || { mkdir -p "$VELQ_E2E_ARTIFACTS" && import -window root "$VELQ_E2E_ARTIFACTS/$3.png"; }
    seen=$(question_buttons)
    [ "$seen" -eq "$n" ] || fail "$what: the quit question shows $seen buttons, not $n"
}

# 1. Only a job title typed on Save & Report (the title editor 68 below the left box's top):
# nothing a session save would take, so the question offers "종료" and "취소", no "저장하기".
STEP="a job title typed, nothing measured"
open_screen session
xdotool mousemove --sync $(panel_point 144 83); sleep 0.15; xdotool click 1
xdotool type --delay 20 "Sonata"
close_request "Alt+F4 over a typed job title"
expect_buttons 2 "$STEP" quit-question-title-only
press_until_closed "$QUESTION" Escape "the quit question over a typed job title"
kill -0 "$PID" 2>/dev/null || fail "the program ended although the quit was cancelled"

# 2. One speaker: the front-left tweeter, the first card of the Channels screen's first box
# (three columns from 14, 104; cards 38 high from 28 below a box's top).
STEP="the front-left tweeter switched on"
open_screen channels
BOX_W=$(( (PW - 20) / 3 - 8 ))
press_in_panel "the front-left tweeter's card" 20 132 $((BOX_W - 12)) 38

# 3. Time Alignment: "Out: 1", then the first row's Measure (32 into the row, the list from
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

# 4. Alt+F4 asks, now with "저장하기" too; Escape cancels it, and the program goes on: its
# screens still answer.
STEP="cancel"
close_request "the first Alt+F4 over a measurement"
expect_buttons 3 "a speaker measured" quit-question
press_until_closed "$QUESTION" Escape "the quit question"
kill -0 "$PID" 2>/dev/null || fail "the program ended although the quit was cancelled"
open_screen session
kill -0 "$PID" 2>/dev/null || fail "the program ended after the quit was cancelled"

# 5. Alt+F4 again, answered "종료" (the second button: Tab from "저장하기", then Return).
STEP="quit anyway"
close_request "the second Alt+F4 over a measurement"
wait_for 20 "the quit question to become the active window" has_focus "$QUESTION"
xdotool key Tab Return
await_exit 10 "'종료' in the quit question"
echo "PASS: over a typed job title Alt+F4 asked with '종료' and '취소' alone; with a measured speaker it asked with '저장하기' too, Escape kept the program running, '종료' ended it in ${EXIT_MS} ms"
rm -rf "$WORK"
