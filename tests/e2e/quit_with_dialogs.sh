#!/usr/bin/env bash
# A quit asked for while other windows of the program are open, in the real program under a
# small window manager, manual mode, one speaker measured on Time Alignment.
# 1. The report preview open: Alt+F4 asks the quit question; the main window activated three
#    times and clicked leaves the question above the preview and the preview above the main
#    window; Escape answers the question, and the preview closes on Escape.
# 2. "저장하기" in the question opens the built-in file dialog; the main window activated
#    three times leaves it above the main window. Alt+F4 on the dialog cancels it, as its
#    Cancel does: the program stays and the next Alt+F4 asks again.
# 3. A second start with a stand-in for the system's file dialog ("zenity" on PATH, a script
#    that waits until it is answered or killed): "저장하기" starts it; "세션 불러오기" pressed
#    meanwhile starts no second one and leaves the first running; Alt+F4 asks nothing while it
#    runs; killed, the save has ended and the close made while it ran is asked about; "저장하기" again, answered with a file
#    name, saves the session (read with Python's json) and ends the program.
# 4. Two more starts: the system's dialog open on "세션 불러오기", SIGTERM (then SIGINT) ends the
#    program and the dialog with it.
# Every wait is bounded.
set -u
BIN=${1:?usage: quit_with_dialogs.sh path/to/Velq}

E2E_BUILTIN_FILE_DIALOG=1
E2E_WINDOW_MANAGER=openbox
source "$(dirname "$0")/common.sh"
ZENITY=$(mktemp -d)
trap 'kill $WM_PID 2>/dev/null; rm -rf "$WM_HOME" "$STUBS" "$ZENITY"' EXIT

manual_under_window_manager

# activate_main_repeatedly WHAT: the main window activated three times, then clicked in its
# sidebar's logo (nothing there acts on a click), as a user does from a task bar.
activate_main_repeatedly() {
    local i
    for i in 1 2 3; do xdotool windowactivate "$MAIN" 2>/dev/null || true; sleep 0.3; done
    xdotool mousemove --sync $((X + 60)) $((Y + 30)); sleep 0.15; xdotool click 1; sleep 0.5
    [ -z "${VELQ_E2E_ARTIFACTS:-}" ] || { mkdir -p "$VELQ_E2E_ARTIFACTS" && import -window root "$VELQ_E2E_ARTIFACTS/$1.png"; }
}
# question_save_button: "저장하기", the quit question's first button.
question_save_button() { answer_box "$QUESTION" 2 "the quit question"; }
measure_front_left_tweeter
open_screen session

# 1. The report preview open.
STEP="the report preview"
session_button 0 0
preview() { PREVIEW=$(window_named '리포트 미리보기' | head -1); [ -n "$PREVIEW" ]; }
wait_for 30 "$STEP to open" preview
close_request "Alt+F4 with the report preview open"
activate_main_repeatedly quit-question-over-preview
stacked_above "$PREVIEW" "$MAIN" || fail "$STEP: the main window, activated, hides the preview"
stacked_above "$QUESTION" "$PREVIEW" || fail "$STEP: the quit question went below the preview"
xdotool windowactivate --sync "$QUESTION" 2>/dev/null || true
press_until_closed "$QUESTION" Escape "the quit question over the preview"
xdotool windowactivate --sync "$PREVIEW" 2>/dev/null || true
press_until_closed "$PREVIEW" Escape "the report preview"
kill -0 "$PID" 2>/dev/null || fail "the program ended with the preview"

# 2. "저장하기" and its built-in file dialog.
STEP="the save's file dialog"
close_request "Alt+F4 over a measurement"
question_save_button
wait_for 20 "$STEP" other_window 300 100000 300
DIALOG=$OTHER
activate_main_repeatedly save-dialog-over-activated-main
stacked_above "$DIALOG" "$MAIN" || fail "$STEP: the main window, activated, hides the file dialog"
# Alt+F4 on the dialog is its Cancel: the save ends unwritten and the program stays.
press_until_closed "$DIALOG" alt+F4 "$STEP, asked to close with Alt+F4"
sleep 0.5
[ -z "$(window_named '프로그램 종료')" ] || fail "$STEP: Alt+F4 on the dialog asked the quit question"
kill -0 "$PID" 2>/dev/null || fail "the program ended although the save was cancelled"
close_request "Alt+F4 after the save was cancelled"
xdotool windowactivate --sync "$QUESTION" 2>/dev/null || true
press_until_closed "$QUESTION" Escape "the quit question after the cancelled save"
kill -INT "$PID"
await_exit 30 "SIGINT after the first part"

# 3. A second start, the system's file dialog stood in for by a script that waits for its
# answer on a pipe of its own (or ends when killed); the framework finds it through "which".
STEP="the system's file dialog"
cat >"$ZENITY/zenity" <<STUB
#!/bin/sh
echo \$\$ >>"$ZENITY/started"
mkfifo "$ZENITY/answer.\$\$"
read -r answer <"$ZENITY/answer.\$\$"
[ "\$answer" = cancel ] && exit 1
printf '%s\n' "\$answer"
STUB
printf '#!/bin/sh\nexec /usr/bin/which "$@"\n' >"$ZENITY/which"
chmod +x "$ZENITY/zenity" "$ZENITY/which"
PATH="$ZENITY:$PATH" start_manual_again "second start"
measure_front_left_tweeter
open_screen session
started() { [ -f "$ZENITY/started" ] && [ "$(wc -l <"$ZENITY/started")" -ge "$1" ]; }
dialog_pid() { sed -n "${1}p" "$ZENITY/started"; }

close_request "Alt+F4 with the system's file dialog to come"
question_save_button
wait_for 20 "$STEP to start on '저장하기'" started 1
FIRST=$(dialog_pid 1)
wait_for 10 "$STEP to wait for its answer" test -p "$ZENITY/answer.$FIRST"
# Another file action while it runs: no second dialog, and the first one stays.
session_button 1 1
sleep 1
started 2 && fail "$STEP: '세션 불러오기' started a second dialog"
kill -0 "$FIRST" 2>/dev/null || fail "$STEP: '세션 불러오기' ended the save's dialog"
xdotool windowactivate --sync "$MAIN" 2>/dev/null || true
xdotool key --clearmodifiers alt+F4
sleep 1
[ -z "$(window_named '프로그램 종료')" ] || fail "$STEP: Alt+F4 during the save asked the quit question again"
# Killed, the dialog has ended and the save with it: the close made while it ran is asked
# about, without another request.
kill -9 "$FIRST"
question() { QUESTION=$(window_named '프로그램 종료' | head -1); [ -n "$QUESTION" ]; }
wait_for 20 "the close made during the save to be asked about once the dialog was killed" question
question_save_button
wait_for 20 "$STEP to start again on '저장하기'" started 2
SECOND=$(dialog_pid 2)
wait_for 10 "$STEP to wait for its answer" test -p "$ZENITY/answer.$SECOND"
echo "$HOME/job.velq" >"$ZENITY/answer.$SECOND"
await_exit 30 "'저장하기' answered with a file in the system's file dialog"
python3 -m json.tool "$HOME/job.velq" >/dev/null || fail "$STEP: $HOME/job.velq is not JSON"
SAVED_MS=$EXIT_MS

# 4. The system's file dialog open ("세션 불러오기") as SIGTERM, then SIGINT, ends the program:
# the dialog ends with it, or a file chosen in it would go nowhere.
# dialog_gone N: the dialog process N has ended (a dead process left unreaped counts as ended).
dialog_gone() { ! kill -0 "$1" 2>/dev/null || [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" = Z ]; }
for signal in TERM INT; do
    STEP="the system's file dialog at SIG$signal"
    PATH="$ZENITY:$PATH" start_manual_again "SIG$signal with the file dialog open"
    open_screen session
    n=$(($(wc -l <"$ZENITY/started") + 1))
    session_button 1 1
    wait_for 20 "$STEP to start on '세션 불러오기'" started "$n"
    OPEN=$(dialog_pid "$n")
    wait_for 10 "$STEP to wait for its answer" test -p "$ZENITY/answer.$OPEN"
    kill -"$signal" "$PID"
    await_exit 30 "SIG$signal with the system's file dialog open"
    end=$((SECONDS + 10))
    until dialog_gone "$OPEN" || [ $SECONDS -ge $end ]; do sleep 0.1; done
    dialog_gone "$OPEN" || { kill "$OPEN" 2>/dev/null; fail "$STEP: the dialog (pid $OPEN) is still open after the program ended"; }
done
echo "PASS: the quit question stayed above the report preview and the preview above the activated main window; the save's file dialog stayed above it and Alt+F4 cancelled it; with the system's file dialog a second file action left it running, a killed dialog let the close made meanwhile ask and an answered one saved and ended the program in ${SAVED_MS} ms; SIGTERM and SIGINT ended the system's dialog with the program"
rm -rf "$WORK"
