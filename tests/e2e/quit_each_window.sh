#!/usr/bin/env bash
# Quits with each window and question of the program open, in the real program (built with the
# sanitizers) under a small window manager, manual mode; each end must come with status 0 and
# no sanitizer report. One question at a time: a close request while one is open asks nothing
# over it.
# 1. A speaker measured and saved (nothing unsaved), the report preview's second "PDF로 저장..."
#    asks "파일 덮어쓰기": a close request to the main window leaves the question alone and the
#    program running; "덮어쓰기" then writes the PDF (read by qpdf) and the program ends.
# 2. A speaker measured, the preview's built-in PDF dialog open: a close request to the main
#    window asks nothing over it; the dialog cancelled, the close is asked about; a second
#    close request asks no second question; "종료" ends the program.
# 3. The preview's HTML dialog open: SIGTERM ends the program.
# 4. A speaker measured, the preview's PDF dialog open and a close request waiting: Ctrl+C
#    (SIGINT) ends the program.
# Every wait is bounded.
set -u
BIN=${1:?usage: quit_each_window.sh path/to/Velq}

E2E_BUILTIN_FILE_DIALOG=1
E2E_WINDOW_MANAGER=openbox
source "$(dirname "$0")/common.sh"
trap 'kill $WM_PID 2>/dev/null; rm -rf "$WM_HOME" "$STUBS"' EXIT

# open_preview: "리포트 미리보기" on Save & Report; sets PREVIEW and its content's PX0, PY0, PWIDTH.
open_preview() {
    open_screen session
    session_button 0 0
    preview() { PREVIEW=$(window_named '리포트 미리보기' | head -1); [ -n "$PREVIEW" ]; }
    wait_for 30 "the report preview to open" preview
    local info
    info=$(xwininfo -id "$PREVIEW" 2>/dev/null) || fail "the report preview disappeared"
    PX0=$(echo "$info" | sed -n 's/^ *Absolute upper-left X: *//p'); PY0=$(echo "$info" | sed -n 's/^ *Absolute upper-left Y: *//p')
    PWIDTH=$(echo "$info" | sed -n 's/^ *Width: *//p')
}
# preview_dialog pdf|html: the preview's "PDF로 저장..." (the rightmost button, 130 wide) or
# "HTML로 저장..." (140 wide, 8 left of it), in its top row; waits for the built-in file
# dialog titled "PDF로 저장" or "HTML로 저장"; sets DIALOG.
preview_dialog() {
    local title cx click
    if [ "$1" = pdf ]; then title='PDF로 저장'; cx=$((PX0 + PWIDTH - 10 - 65)); else title='HTML로 저장'; cx=$((PX0 + PWIDTH - 10 - 138 - 70)); fi
    dialog() { DIALOG=$(window_named "$title" | head -1); [ -n "$DIALOG" ]; }
    for click in 1 2 3; do
        xdotool mousemove --sync $((cx + click)) $((PY0 + 20)); sleep 0.15; xdotool click 1
        poll_for 10 dialog && return 0
        echo "note: the preview's $1 button opened no dialog within 10 s (click $click)"
    done
    wait_for 10 "the preview's $1 file dialog" dialog
}
# close_asks_nothing WHAT OPEN: a close request to the main window (the window manager's, as
# on Alt+F4 there; sent to that window whichever window has the focus) while window OPEN is
# open: a second later the program runs, no quit question has come and OPEN is still there.
close_asks_nothing() {
    wmctrl -i -c "$MAIN" || fail "$1: wmctrl could not ask the main window to close"
    sleep 1
    kill -0 "$PID" 2>/dev/null || fail "$1: the program ended at once"
    [ -z "$(window_named '프로그램 종료')" ] || fail "$1: the quit question came over it"
    window_gone "$2" && fail "$1: the close request closed it"
    return 0
}

# 1. A speaker measured and its session saved (nothing unsaved); the overwrite question open.
manual_under_window_manager
measure_front_left_tweeter
STEP="the overwrite question"
open_screen session
session_button 0 1
session_dialog() { SESSION_DIALOG=$(window_named '측정 세션 저장' | head -1); [ -n "$SESSION_DIALOG" ]; }
wait_for 20 "the session's file dialog" session_dialog
press_until_closed "$SESSION_DIALOG" Return "the session's file dialog"
session_written() { ls "$HOME"/*.velq >/dev/null 2>&1; }
wait_for 30 "the session written" session_written
open_preview
preview_dialog pdf
press_until_closed "$DIALOG" Return "the first PDF's file dialog"
pdf_written() { PDF=$(ls "$HOME"/*.pdf 2>/dev/null | head -1); [ -n "$PDF" ] && [ -s "$PDF" ]; }
wait_for 30 "$STEP: the first PDF written" pdf_written
FIRST_WRITE=$(date -r "$PDF" +%s%N)
sleep 1.1
preview_dialog pdf
press_until_closed "$DIALOG" Return "the second PDF's file dialog"
overwrite() { OVERWRITE=$(window_named '파일 덮어쓰기' | head -1); [ -n "$OVERWRITE" ]; }
wait_for 20 "$STEP to be asked" overwrite
close_asks_nothing "$STEP" "$OVERWRITE"
answer_box "$OVERWRITE" 1 "$STEP"
await_exit 30 "'덮어쓰기' with a close request waiting"
[ "$(date -r "$PDF" +%s%N)" != "$FIRST_WRITE" ] || fail "$STEP: the PDF was not written again before the end"
qpdf --check "$PDF" >/dev/null 2>&1 || fail "$STEP: $PDF does not pass qpdf --check"
OVERWRITE_MS=$EXIT_MS

# 2. A speaker measured; the preview's PDF dialog open.
start_manual_again "second start"
measure_front_left_tweeter
STEP="the preview's PDF dialog"
open_preview
preview_dialog pdf
close_asks_nothing "$STEP" "$DIALOG"
stacked_above "$DIALOG" "$MAIN" || fail "$STEP: below the main window after the close request"
press_until_closed "$DIALOG" Escape "$STEP"
question() { QUESTION=$(window_named '프로그램 종료' | head -1); [ -n "$QUESTION" ]; }
wait_for 20 "the close to be asked about once the dialog was cancelled" question
wmctrl -i -c "$MAIN" || fail "wmctrl could not ask the main window to close"
sleep 1
[ "$(window_named '프로그램 종료' | wc -l)" -eq 1 ] || fail "a second close request opened a second quit question"
answer_box "$QUESTION" 1 "the quit question over the preview"
await_exit 30 "'종료' in the quit question over the preview"

# 3. The preview's HTML dialog open: SIGTERM.
start_manual_again "third start"
measure_front_left_tweeter
STEP="the preview's HTML dialog"
open_preview
preview_dialog html
kill -TERM "$PID"
await_exit 30 "SIGTERM with $STEP open"

# 4. A speaker measured, the preview's PDF dialog open, a close request waiting: SIGINT.
start_manual_again "fourth start"
measure_front_left_tweeter
STEP="the preview's PDF dialog with a close waiting"
open_preview
preview_dialog pdf
close_asks_nothing "$STEP" "$DIALOG"
kill -INT "$PID"
await_exit 30 "SIGINT with $STEP"

echo "PASS: a close request asked nothing over the overwrite question, the preview's file dialog or the quit question; '덮어쓰기' wrote the PDF and ended the program (${OVERWRITE_MS} ms); the cancelled dialog let the close ask, and '종료', SIGTERM and SIGINT with the preview's dialogs open each ended it with status 0"
rm -rf "$WORK"
