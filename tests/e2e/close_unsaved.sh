#!/usr/bin/env bash
# Closing the window over work not yet saved, in the real program under a small window
# manager (which gives the window the close protocol a user's desktop gives it), manual
# mode: first only a job title typed on Save & Report, which no session save can keep, so
# Alt+F4 asks ("프로그램 종료") with "종료" and "취소" alone, and Return (as Escape) keeps the
# program; then one speaker measured on Time Alignment, and Alt+F4 asks with "저장하기" as
# well and leaves the program running when the question is cancelled with Escape; the next
# Alt+F4, answered "저장하기", saves the session through the file dialog and ends the program
# (python3's json reads the file). A second start runs only a distortion sweep: Alt+F4 asks,
# and "종료" ends the program cleanly. Every wait is bounded.
set -u
BIN=${1:?usage: close_unsaved.sh path/to/Velq}

# The framework's own file dialog on every machine.
E2E_BUILTIN_FILE_DIALOG=1
E2E_WINDOW_MANAGER=openbox
source "$(dirname "$0")/common.sh"
trap 'kill $WM_PID 2>/dev/null; rm -rf "$WM_HOME" "$STUBS"' EXIT

manual_under_window_manager

# question_button_centres: the screen y of the question's row of buttons, then the x of
# each button's middle, left to right. A line 44 px above the box's bottom runs through its row of
# buttons above their labels; on the dark box only the buttons' light outlines cross it,
# twice a button (the box's own outline is left out).
question_button_centres() {
    local info qx qy qw qh
    info=$(xwininfo -id "$QUESTION" 2>/dev/null) || fail "the quit question disappeared"
    qx=$(echo "$info" | sed -n 's/^ *Absolute upper-left X: *//p'); qy=$(echo "$info" | sed -n 's/^ *Absolute upper-left Y: *//p')
    qw=$(echo "$info" | sed -n 's/^ *Width: *//p'); qh=$(echo "$info" | sed -n 's/^ *Height: *//p')
    import -window root -crop "$((qw - 6))x1+$((qx + 3))+$((qy + qh - 44))" +repage -depth 8 rgb:- 2>/dev/null | python3 -c '
import sys
data = sys.stdin.buffer.read()
light = [max(data[i:i + 3]) >= 0x60 for i in range(0, len(data) - 2, 3)]
edges = [i for i, l in enumerate(light) if l and (i == 0 or not light[i - 1])]
print(sys.argv[2], " ".join(str(int(sys.argv[1]) + (edges[k] + edges[k + 1]) // 2) for k in range(0, len(edges) - 1, 2)))' \
        "$((qx + 3))" "$((qy + qh - 44))"
}
question_buttons() { local c; c=$(question_button_centres); set -- $c; echo $(($# - 1)); }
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
# Return, as Escape, answers "취소": a reflexive Return loses nothing.
STEP="a job title typed, nothing measured"
open_screen session
xdotool mousemove --sync $(panel_point 144 83); sleep 0.15; xdotool click 1
xdotool type --delay 20 "Sonata"
for key in Return Escape; do
    close_request "Alt+F4 over a typed job title"
    expect_buttons 2 "$STEP" quit-question-title-only
    press_until_closed "$QUESTION" $key "the quit question over a typed job title"
    kill -0 "$PID" 2>/dev/null || fail "the program ended after $key in the quit question over a typed job title"
done

# 2. One speaker: the front-left tweeter, the first card of the Channels screen's first box
# (three columns from 14, 104; cards 38 high from 28 below a box's top).
STEP="the front-left tweeter switched on"
open_screen channels
BOX_W=$(( (PW - 20) / 3 - 8 ))
press_in_panel "the front-left tweeter's card" 20 132 $((BOX_W - 12)) 38

# 3. Time Alignment: "Out: 1", then the only row's Measure; the measured channel draws its
# curve (0x00ffc8) in the frequency chart, the second of the three charts right of the 28 %
# left column.
STEP="the front-left tweeter measured"
measure_out1_first_row

# 4. Alt+F4 asks, now with "저장하기" too; Escape cancels it, and the program goes on: its
# screens still answer.
STEP="cancel"
close_request "the first Alt+F4 over a measurement"
expect_buttons 3 "a speaker measured" quit-question
press_until_closed "$QUESTION" Escape "the quit question"
kill -0 "$PID" 2>/dev/null || fail "the program ended although the quit was cancelled"
open_screen session
kill -0 "$PID" 2>/dev/null || fail "the program ended after the quit was cancelled"

# 5. Alt+F4 again. The main window activated (a task bar click, Alt-Tab) leaves the question
# above it, drawn and answering. Answered "저장하기" (its first button, clicked): the file
# dialog proposes "<title> <date>.velq" in the home folder (no Documents folder under a fresh
# HOME). A further close request to the main window while the dialog is open asks nothing new and
# brings the dialog back to the front; Return accepts it; the session is written and the
# program ends by itself.
STEP="save and quit"
close_request "the second Alt+F4 over a measurement"
expect_buttons 3 "$STEP" quit-question-save
xdotool windowactivate --sync "$MAIN" 2>/dev/null || true
wait_for 10 "$STEP: the quit question above the activated main window" stacked_above "$QUESTION" "$MAIN"
expect_buttons 3 "the quit question once the main window was activated" quit-question-over-activated-main
read -r BUTTON_Y SAVE_X _ <<<"$(question_button_centres)"
xdotool mousemove --sync "$SAVE_X" "$BUTTON_Y"; sleep 0.15; xdotool mousedown 1; xdotool mouseup 1
wait_for 20 "$STEP: the quit question to close on '저장하기'" window_gone "$QUESTION"
wait_for 20 "$STEP: the file dialog" other_window 300 100000 300
DIALOG=$OTHER
# The window manager's close request to the main window, as Alt+F4 there sends it: a key
# pressed while the dialog has the focus would go to the dialog, which it cancels.
wmctrl -i -c "$MAIN" || fail "$STEP: wmctrl could not ask the main window to close"
wait_for 20 "$STEP: the file dialog brought back above the main window by a close request" stacked_above "$DIALOG" "$MAIN"
[ -z "$(window_named '프로그램 종료')" ] || fail "$STEP: Alt+F4 during the save's file dialog asked the quit question again"
wait_for 20 "$STEP: the file dialog to become the active window" has_focus "$DIALOG"
# Return saves from the file name box; where the keys went elsewhere in the dialog as it came
# back, a user clicks its Save button (bottom right, 54 and 22 px in from its corner).
for try in 1 2 3 4 5; do
    if [ $try -le 2 ]; then xdotool key Return
    else xdotool mousemove --sync $((OTHER_X + OTHER_WIDTH - 54)) $((OTHER_Y + OTHER_HEIGHT - 22)); sleep 0.15; xdotool click 1; fi
    poll_for 3 window_gone "$DIALOG" && break
done
await_exit 30 "'저장하기' in the quit question and Return or Save in the file dialog"
SAVE_MS=$EXIT_MS
SESSION=$(compgen -G "$HOME/*.velq" | head -1)
[ -n "$SESSION" ] || fail "$STEP: the program ended without a session file under $HOME"
python3 -m json.tool "$SESSION" >/dev/null || fail "$STEP: $SESSION is not JSON"
SAVED=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1], encoding="utf-8")); print(d["title"], [c["id"] for c in d["channels"]])' "$SESSION")
[ "$SAVED" = "Sonata ['fl_tw']" ] || fail "$STEP: the session holds $SAVED, not the title and the measured speaker"

# 6. A second start: only a distortion sweep (Start Sweep on the Distortion Sweep screen, its
# look back once the sweep has ended), which a session save keeps: Alt+F4 asks, with
# "저장하기"; "종료" (from "취소", where the focus starts, one back) ends the program.
STEP="a distortion sweep alone"
start_manual_again "second start"
open_screen distortion
SWEEP_BUTTON="106 34 $(panel_point 8 8)"
xdotool mousemove --sync $(panel_point 61 25)
LOOK=; look_settled() { local b; b=$(screen_sum $SWEEP_BUTTON); [ "$LOOK" = "$b" ] && return 0; LOOK=$b; return 1; }
wait_for 10 "$STEP: the look of Start Sweep to settle under the pointer" look_settled
press_in_panel "the distortion Start Sweep button" 8 8 106 34
sweep_ended() { [ "$(screen_sum $SWEEP_BUTTON)" = "$LOOK" ]; }
wait_for 60 "$STEP: the sweep to end (Start Sweep back to its look)" sweep_ended
close_request "Alt+F4 after a distortion sweep alone"
expect_buttons 3 "$STEP" quit-question-distortion
wait_for 20 "the quit question to become the active window" has_focus "$QUESTION"
xdotool key shift+Tab Return
await_exit 10 "'종료' in the quit question"
echo "PASS: over a typed job title Alt+F4 asked with '종료' and '취소' alone and Return kept the program; with a measured speaker it asked with '저장하기' too, Escape kept the program running, '저장하기' saved $SESSION and ended it in ${SAVE_MS} ms; after a distortion sweep alone it asked, and '종료' ended it in ${EXIT_MS} ms"
rm -rf "$WORK"
