# Shared by the end-to-end scripts: sourced after BIN is set. Re-runs the calling
# script on a virtual display, starts the program and waits for the mode chooser;
# the functions below choose a card, wait for the main window and quit. A script that
# sets E2E_WINDOW_MANAGER=openbox before sourcing gets a small window manager, started
# before the program (which reads the window manager's protocols once at start). E2E_SCREEN
# (WIDTHxHEIGHT) sets the virtual display's size, 1920x1080 without it.
set -u

if [ -z "${VELQ_E2E_INNER:-}" ]; then
    export VELQ_E2E_INNER=1
    exec timeout --kill-after=10 560 bash "$(dirname "${BASH_SOURCE[0]}")/../support/virtual_display.sh" \
        "${E2E_SCREEN:-1920x1080}" bash "$0" "$BIN"
fi

if [ -n "${E2E_WINDOW_MANAGER:-}" ]; then
    command -v openbox >/dev/null || { echo "FAIL: openbox is not installed"; exit 1; }
    WM_HOME=$(mktemp -d)
    WM_PID=
    trap 'kill $WM_PID 2>/dev/null; rm -rf "$WM_HOME"' EXIT
    # A window manager that failed to come up is started once more, and said.
    for wm_try in 1 2; do
        HOME=$WM_HOME openbox --sm-disable >"$WM_HOME/openbox.log" 2>&1 &
        WM_PID=$!
        for _ in $(seq 40); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.25; done
        wmctrl -m >/dev/null 2>&1 && break
        echo "NOTE: the window manager did not start (try $wm_try); it said:"; cat "$WM_HOME/openbox.log"
        kill $WM_PID 2>/dev/null; wait $WM_PID 2>/dev/null
    done
    wmctrl -m >/dev/null 2>&1 || { echo "FAIL: the window manager did not start"; exit 1; }
fi

# A script that sets E2E_BUILTIN_FILE_DIALOG=1 before sourcing gets the framework's own file
# dialog on every machine: the program finds the dialog programs through "which", and zenity
# and kdialog are hidden from it. The opener (xdg-open) only records what it was asked to open,
# in $STUBS/opened.txt. The script removes $STUBS.
STUBS=
if [ -n "${E2E_BUILTIN_FILE_DIALOG:-}" ]; then
    STUBS=$(mktemp -d)
    cat >"$STUBS/which" <<'STUB'
#!/bin/sh
for a in "$@"; do case "$a" in zenity|kdialog) exit 1;; esac; done
exec /usr/bin/which "$@"
STUB
    printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/opened.txt"\n' "$STUBS" >"$STUBS/xdg-open"
    chmod +x "$STUBS/which" "$STUBS/xdg-open"
    export PATH="$STUBS:$PATH"
fi

# xdotool's --sync can wait for ever for a motion the server never reports: every call
# is bounded, and a step that it failed is retried or reported by the polls that follow.
XDOTOOL_BIN=$(command -v xdotool)
xdotool() { timeout 20 "$XDOTOOL_BIN" "$@"; }

WORK=$(mktemp -d)
LOG="$WORK/velq.log"
PID=
# On failure the screen as it was is kept in $WORK (and in $VELQ_E2E_ARTIFACTS when set).
fail() {
    echo "FAIL: $*"
    if import -window root "$WORK/failure.png" 2>/dev/null; then
        echo "screen at the failure: $WORK/failure.png"
        [ -z "${VELQ_E2E_ARTIFACTS:-}" ] || { mkdir -p "$VELQ_E2E_ARTIFACTS" && cp "$WORK/failure.png" "$VELQ_E2E_ARTIFACTS/"; }
    fi
    [ -s "$LOG" ] && { echo "--- program output ---"; tail -50 "$LOG"; }
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null && wait "$PID" 2>/dev/null
    exit 1
}

# The framework lets one copy run at a time: a second copy finds the lock below held and
# quits at once without a word. Who holds it, if anyone (pids, one a line).
LOCK="/var/tmp/juceAppLock_Velq - Tessvane"
[ -d /var/tmp ] || LOCK="/tmp/juceAppLock_Velq - Tessvane"
lock_holders() { lslocks -n -o PID,PATH 2>/dev/null | sed 's/^ *//' | awk -v p="$LOCK" 'substr($0, index($0, " ") + 1) == p { print $1 }'; }
another_copy() {
    local holders
    holders=$(lock_holders | grep -v -x "${PID:-none}" | tr '\n' ' ')
    [ -n "$holders" ] || holders=$(pgrep -x Velq | grep -v -x "${PID:-none}" | tr '\n' ' ')
    [ -n "$holders" ] || return 1
    echo "another copy of the program is running (pid ${holders% }): only one copy may run at a time and a second one quits at once without a word. Stop it and run the test again."
}

# wait_for SECONDS DESCRIPTION COMMAND...: polls COMMAND until it succeeds. The limits only
# bound a failing run; a passing one goes on as soon as the step has happened. WAIT_POLL: seconds
# between looks (0.25).
wait_for() {
    local limit=$1 what=$2; shift 2
    local end=$((SECONDS + limit))
    while [ $SECONDS -lt $end ]; do
        "$@" >/dev/null 2>&1 && return 0
        if ! kill -0 "$PID" 2>/dev/null; then
            msg=$(another_copy) && fail "$msg"
            fail "the program exited while waiting for: $what"
        fi
        sleep "${WAIT_POLL:-0.25}"
    done
    fail "timed out after ${limit}s waiting for: $what"
}
# poll_for SECONDS COMMAND...: like wait_for, but a timeout only returns 1.
poll_for() {
    local end=$((SECONDS + $1)); shift
    while [ $SECONDS -lt $end ]; do
        "$@" >/dev/null 2>&1 && return 0
        kill -0 "$PID" 2>/dev/null || return 1
        sleep "${WAIT_POLL:-0.25}"
    done
    return 1
}
# search_windows ARGS...: the visible windows xdotool's search finds, one a line. The search
# walks the window tree and gives up with an X error when a window vanishes under it (a
# dialog closing, a frame the window manager drops): such a search is made again, so a
# broken search is never read as "no such window". Fails when every try broke.
search_windows() {
    local out rc try
    for try in 1 2 3 4 5; do
        out=$(xdotool search --onlyvisible "$@" 2>"$WORK/search.err"); rc=$?
        if [ $rc -eq 0 ] || { [ $rc -eq 1 ] && [ ! -s "$WORK/search.err" ]; }; then
            [ -z "$out" ] || echo "$out"
            return 0
        fi
    done
    return 1
}
program_windows() { search_windows --pid "$PID"; }
window_named() { search_windows --name "^$1\$"; }
# window_gone WINDOW: the program no longer shows that window.
window_gone() { local list; list=$(program_windows) || return 1; ! grep -q -x "$1" <<<"$list"; }
# window_sized W H: the program's visible window of exactly that size.
window_sized() {
    local w
    for w in $(program_windows); do
        xdotool getwindowgeometry --shell "$w" | grep -q "^WIDTH=$1\$" || continue
        xdotool getwindowgeometry --shell "$w" | grep -q "^HEIGHT=$2\$" && { echo "$w"; return 0; }
    done
    return 1
}
# The mode chooser has no title: it is the program's visible 900 x 620 window.
chooser_window() { window_sized 900 620; }
# pixel_at X Y: the screen's colour there as RRGGBB.
pixel_at() { import -window root -crop "1x1+$1+$2" +repage -depth 8 txt:- 2>/dev/null | grep -o -m1 '#[0-9A-Fa-f]\{6\}' | tr -d '#'; }
# near_colour X Y RRGGBB: the pixel is that colour within 8 per channel.
near_colour() {
    local got want=$3 c
    got=$(pixel_at "$1" "$2") && [ ${#got} -eq 6 ] || return 1
    for c in 0 2 4; do
        local d=$((16#${got:$c:2} - 16#${want:$c:2}))
        [ ${d#-} -le 8 ] || return 1
    done
}

msg=$(another_copy) && fail "$msg"

# launch_program: starts the program with a fresh, empty HOME; sets PID.
launch_program() {
    export HOME="$WORK/home"; rm -rf "$HOME"; mkdir -p "$HOME"
    "$BIN" >"$LOG" 2>&1 &
    PID=$!
}
# A script that sets E2E_NO_START=1 before sourcing starts the program itself (launch_program).
if [ -z "${E2E_NO_START:-}" ]; then
    launch_program
    # The mode chooser appears once the splash has ended.
    wait_for 60 "the 900 x 620 mode chooser window" chooser_window
    CHOOSER=$(chooser_window)
    eval "$(xdotool getwindowgeometry --shell "$CHOOSER")"
fi


# choose_card OFFSET_X COLOUR NAME: points at the card whose footer button's left part lies
# OFFSET_X pixels into the chooser, waits until that button turns the card's full accent
# COLOUR (the card saw the pointer; a window still setting up can miss one motion, so the
# pointer moves by a pixel at every look), then clicks and waits for the chooser to close.
choose_card() {
    local offset=$1 colour=$2 name=$3
    JIGGLE=0
    pointer_seen() {
        JIGGLE=$((1 - JIGGLE))
        xdotool mousemove --sync $((X + offset + 168 + JIGGLE)) $((Y + 300)) || return 1
        near_colour $((X + offset)) $((Y + 522)) "$colour"
    }
    wait_for 30 "the $name card's hover look (the pointer reached it)" pointer_seen
    xdotool click 1
    wait_for 20 "the chooser to close after the click on the $name card" window_gone "$CHOOSER"
}

# has_focus WINDOW: the display's keyboard focus is on that window (the window manager has
# made it the active one).
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
# press_when_active WINDOW KEY WHAT: as a user does, presses KEY once WINDOW is the active
# one, at once: the key must reach it whether or not the program has moved the focus inside
# it yet.
press_when_active() {
    wait_for 20 "$3 to become the active window (the display's keyboard focus)" has_focus "$1"
    xdotool key "$2"
}
# press_until_closed WINDOW KEY WHAT: presses KEY once WINDOW is active and waits for WINDOW
# to close. A loaded machine can hand the focus over late; a user presses again: once, and said.
press_until_closed() {
    local window=$1 key=$2 what=$3
    press_when_active "$window" "$key" "$what"
    if ! poll_for 10 window_gone "$window"; then
        echo "NOTE: $what missed the first $key; pressed again"
        press_when_active "$window" "$key" "$what"
    fi
    wait_for 20 "$what to close after $key (a key sent once it was the active window)" window_gone "$window"
}
# choose_with_return: Return on the chooser, as soon as it is active, chooses the
# recommended AUTO card; waits for the chooser to close.
choose_with_return() { press_until_closed "$CHOOSER" Return "the mode chooser"; }

# wait_for_main_window: the main window, titled exactly "Velq - Tessvane". The framework
# may replace its native window once while it sets up the title bar, so the geometry is
# read from whichever window carries the title until it has its full size; sets X, Y,
# WIDTH and HEIGHT to it.
main_ready() {
    local w g
    w=$(window_named "Velq - Tessvane" | tail -1) || return 1
    [ -n "$w" ] || return 1
    g=$(xdotool getwindowgeometry --shell "$w" 2>/dev/null) || return 1
    echo "$g" | grep -q '^WIDTH=' || return 1
    eval "$g"
    [ "$WIDTH" -ge 1100 ] && [ "$HEIGHT" -ge 700 ] || return 1
    MAIN=$w; GEOMETRY=$g
}
wait_for_main_window() {
    wait_for 60 "the main window titled 'Velq - Tessvane' at its minimum size 1100 x 700 or more" main_ready
    poll_for 10 main_ready || fail "the main window disappeared"
    eval "$GEOMETRY"
}

# main_shown: the main window as it shows on a small display, where it is smaller than its
# usual minimum (1000 x 600 or more); sets MAIN and X, Y, WIDTH, HEIGHT (its content's place on
# the screen). A window that goes between the search and the look (a window the framework
# replaced) is looked for again.
main_shown() {
    local w info
    w=$(window_named "Velq - Tessvane" | tail -1) && [ -n "$w" ] || return 1
    info=$(xwininfo -id "$w" 2>/dev/null) || return 1
    MAIN=$w
    X=$(echo "$info" | sed -n 's/^ *Absolute upper-left X: *//p'); Y=$(echo "$info" | sed -n 's/^ *Absolute upper-left Y: *//p')
    WIDTH=$(echo "$info" | sed -n 's/^ *Width: *//p'); HEIGHT=$(echo "$info" | sed -n 's/^ *Height: *//p')
    [ "$WIDTH" -ge 1000 ] && [ "$HEIGHT" -ge 600 ]
}

# manual_under_window_manager: chooses manual mode and waits for the main window framed by
# the window manager; sets X, Y (its content's origin), WIDTH, HEIGHT and the panel area's
# PW and PH.
manual_under_window_manager() {
    choose_card 492 0a84ff manual
    wait_for_main_window
    main_window_origin
    PW=$((WIDTH - 264)) PH=$((HEIGHT - 172))
}

# start_manual_again WHAT: a new start of the program (fresh HOME), manual mode chosen, its main
# window under the window manager as manual_under_window_manager leaves it.
start_manual_again() {
    launch_program
    wait_for 60 "the 900 x 620 mode chooser window ($1)" chooser_window
    CHOOSER=$(chooser_window)
    eval "$(xdotool getwindowgeometry --shell "$CHOOSER")"
    manual_under_window_manager
}

# quit_program: no window manager runs here, so the close button cannot be pressed:
# SIGINT is the framework's own quit request. The program must end cleanly, without a
# sanitizer report.
quit_program() {
    kill -INT "$PID"
    await_exit 30 "the quit request (SIGINT)"
}

# --- Driving the main window: opening screens from the sidebar (open_screen), pressing a
# screen's controls (press_in_panel), waiting for the program's end (await_exit) ---
# The sidebar lists the screens of app/PanelTable.cpp in its order under their group
# headers, then "Start AUTO Mode": 72 pixels of logo, then a scrolled list starting 8
# pixels down, 38 per header and 54 per row, 12 pixels of margin at the end. Read from
# the program's own table so the test follows it.
PANEL_TABLE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/app/PanelTable.cpp"
# panel_ids: every screen id in sidebar order, one a line.
panel_ids() { sed -n 's/^ *{ *"\([a-z_]*\)", *"[^"]*", *"[^"]*" *},.*/\1/p' "$PANEL_TABLE"; }
# sidebar_row ID: sets ROW_TOP (the row's top in the list, empty for no such row) and
# LIST_HEIGHT (the whole list's height).
sidebar_row() {
    local want=$1 y=8 group= id g
    ROW_TOP=
    while read -r id g; do
        [ "$g" = "$group" ] || { group=$g; y=$((y + 38)); }
        [ "$id" = "$want" ] && ROW_TOP=$y
        y=$((y + 54))
    done < <(sed -n 's/^ *{ *"\([a-z_]*\)", *"[^"]*", *"\([^"]*\)" *},.*/\1 \2/p' "$PANEL_TABLE")
    LIST_HEIGHT=$((y + 54 + 12))
}
# pixel_rgb X Y: sets R G B (0-255) to the screen's colour there.
pixel_rgb() {
    local p
    p=$(pixel_at "$1" "$2") && [ ${#p} -eq 6 ] || return 1
    R=$((16#${p:0:2})); G=$((16#${p:2:2})); B=$((16#${p:4:2}))
}
# A row's letter badge is its full accent colour; the rest of the row is dark grey, tinted
# by the accent (by a fifth) only on the active row.
is_badge() { pixel_rgb "$1" "$2" && { [ $R -ge 160 ] || [ $G -ge 160 ] || [ $B -ge 160 ]; }; }
is_not_badge() { pixel_rgb "$1" "$2" && [ $R -lt 128 ] && [ $G -lt 128 ] && [ $B -lt 128 ]; }
is_tinted() {
    pixel_rgb "$1" "$2" || return 1
    local hi=$R lo=$R c
    for c in $G $B; do [ $c -gt $hi ] && hi=$c; [ $c -lt $lo ] && lo=$c; done
    [ $((hi - lo)) -ge 12 ] && [ $hi -lt 128 ]
}
# screen_sum W H X Y: a checksum of that part of the screen.
screen_sum() { import -window root -crop "$1x$2+$3+$4" +repage -depth 8 rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }

# open_screen ID: clicks the sidebar row of that screen, scrolling the list to its top or
# bottom end first (wheel steps, which the program handles before the click), and waits
# until the row shows the active mark at its place and the header's title has changed
# (when the screen was not showing already). Needs X, Y, HEIGHT of the main window.
open_screen() {
    local id=$1 visible top off y0 y1 header before
    sidebar_row "$id"
    [ -n "$ROW_TOP" ] || fail "open_screen: no sidebar row for '$id' in $PANEL_TABLE"
    visible=$((HEIGHT - 72))
    [ $LIST_HEIGHT -gt $visible ] || LIST_HEIGHT=$visible
    # Scrolled to the top when the row fits there, else to the bottom.
    if [ $((ROW_TOP + 54)) -le $visible ]; then off=0; else off=$((LIST_HEIGHT - visible)); fi
    y0=$((ROW_TOP - off)); y1=$((y0 + 54))
    [ $y0 -ge 0 ] || y0=0
    [ $y1 -le $visible ] || y1=$visible
    [ $((y1 - y0)) -ge 30 ] || fail "open_screen: the sidebar (${visible} pixels high) cannot show the row of '$id'"
    top=$((Y + 72 + ROW_TOP - off))   # the row's top on the screen (may lie above the list)
    header="620 36 $((X + 248)) $((Y + 28))"

    # The badge only where it lies inside the visible list.
    row_in_place() {
        [ $((top + 14)) -lt $((Y + 72)) ] || is_badge $((X + 31)) $((top + 14)) || return 1
        [ $((top + 9)) -lt $((Y + 72)) ] || is_not_badge $((X + 31)) $((top + 9))
    }
    # 44 pixels a wheel step: twice the list's height is more than enough. On a loaded
    # machine wheel steps can go unseen too: the list is wheeled again.
    local turn
    for turn in 1 2 3; do
        xdotool mousemove --sync $((X + 116 + turn)) $((Y + 72 + (y0 + y1) / 2))
        xdotool click --repeat $((LIST_HEIGHT / 22 + 4)) --delay 4 $([ $off -eq 0 ] && echo 4 || echo 5)
        poll_for 5 row_in_place && break
    done
    wait_for 10 "the sidebar to scroll to its $([ $off -eq 0 ] && echo top || echo bottom) with the row of '$id' in place" row_in_place
    before=
    is_tinted $((X + 52)) $((Y + 72 + (y0 + y1) / 2)) || before=$(screen_sum $header)

    screen_shown() {
        is_tinted $((X + 52)) $((Y + 72 + (y0 + y1) / 2)) || return 1
        [ -z "$before" ] || [ "$(screen_sum $header)" != "$before" ]
    }
    # On a loaded machine a click can go unseen: the pointer moves by a pixel and clicks
    # again (a second click on the row of the screen shown changes nothing).
    local try
    for try in 1 2 3; do
        xdotool mousemove --sync $((X + 120 + try)) $((Y + 72 + (y0 + y1) / 2)) click 1
        poll_for 10 screen_shown && return 0
        echo "note: the click on the row of '$id' showed nothing within 10 s (try $try)"
        # The pointer leaves the sidebar, so the row sees it arrive afresh.
        xdotool mousemove --sync $((X + 700)) $((Y + 40))
    done
    wait_for 15 "screen '$id': its sidebar row marked active and the header's title changed (a dialog may have opened instead)" screen_shown
}
# panel_point PX PY: the screen point of a point of the panel area (248, 80 in the main
# window, as wide as the window less 264 and as high as it less 172).
panel_point() { echo $((X + 248 + $1)) $((Y + 80 + $2)); }
# press_in_panel WHAT PX PY PW PH [RX RY RW RH]: clicks the middle of the control at PX PY
# (PW x PH, panel coordinates) and waits until the control (or the given region) looks
# different: a start button that took its stop look, a row that shows its measurement.
press_in_panel() {
    local what=$1 px=$2 py=$3 pw=$4 ph=$5 region a b
    region="${8:-$pw} ${9:-$ph} $(panel_point "${6:-$px}" "${7:-$py}")"
    xdotool mousemove --sync $(panel_point $((px + pw / 2)) $((py + ph / 2)))
    # The pointer's hover look settles first.
    a=; steady() { b=$(screen_sum $region); [ "$a" = "$b" ] && return 0; a=$b; return 1; }
    wait_for 10 "the look of $what to settle under the pointer" steady
    xdotool click 1
    changed() { [ "$(screen_sum $region)" != "$a" ]; }
    wait_for 30 "$what to change its look after the click" changed
}
# colour_pixels X Y W H RRGGBB: how many pixels there are that colour within 10 per channel.
colour_pixels() {
    import -window root -crop "$3x$4+$1+$2" +repage -depth 8 rgb:- 2>/dev/null | python3 -c '
import sys
data = sys.stdin.buffer.read(); want = bytes.fromhex(sys.argv[1])
print(sum(1 for i in range(0, len(data) - 2, 3)
          if all(abs(data[i + k] - want[k]) <= 10 for k in range(3))))' "$5"
}
# other_window MIN_W MAX_W MIN_H: a visible window of the program besides the main one,
# of that size; sets OTHER and OTHER_X, OTHER_Y, OTHER_WIDTH, OTHER_HEIGHT.
other_window() {
    local w g
    for w in $(program_windows); do
        [ "$w" = "$MAIN" ] && continue
        g=$(xdotool getwindowgeometry --shell "$w" 2>/dev/null) || continue
        eval "$(echo "$g" | sed 's/^/OTHER_/')"
        [ "$OTHER_WIDTH" -ge "$1" ] && [ "$OTHER_WIDTH" -le "$2" ] && [ "$OTHER_HEIGHT" -ge "$3" ] && { OTHER=$w; return 0; }
    done
    return 1
}
# select_output N: on Time Alignment (showing), picks "Out: N" ("Out: All" for 0) in the
# output combo (80 wide from x 370 in the screen's top row) and waits for its list to go.
select_output() {
    # Nine items ("Out: All", "Out: 1" .. "Out: 8") of the combo's height fill the list
    # (a tooltip is smaller). A click a loaded machine did not see is made again.
    local click
    for click in 1 2 3; do
        xdotool mousemove --sync $(panel_point $((408 + click)) 18) click 1
        poll_for 10 other_window 1 399 180 && break
        echo "note: the output combo's list did not open within 10 s (click $click)"
    done
    wait_for 10 "${STEP:-Time Alignment}: the output combo's list" other_window 1 399 180
    # The framework's menus take no release within 250 ms of opening and read the button
    # by polling: point, pause, press, hold, release; a busy machine may need another go.
    local popup=$OTHER item_h=$((OTHER_HEIGHT / 9)) try end
    xdotool mousemove --sync $((OTHER_X + OTHER_WIDTH / 2)) $((OTHER_Y + item_h * $1 + item_h / 2))
    for try in 1 2 3 4 5; do
        sleep 0.4
        xdotool mousedown 1; sleep 0.15; xdotool mouseup 1
        end=$((SECONDS + 3))
        while [ $SECONDS -lt $end ]; do window_gone "$popup" && return 0; sleep 0.25; done
    done
    wait_for 10 "${STEP:-Time Alignment}: the output combo's list to close after a click on 'Out: $1'" window_gone "$popup"
}
# sweep_layout ROWS: the Time Alignment screen's left column with ROWS channel rows (needs PW
# and PH): its width LEFT_W, the channel list's visible height LIST_VIEW_H and how far it
# scrolls, LIST_SCROLL. Rows are 40 apart from 4 (36 high, Measure in their first 22), "All ON"
# 30 under the last; the list keeps four rows and gives way to a table of a row per channel
# (28 + 20 each, eight at most), the reference box and 60 of advice.
sweep_layout() {
    local rows=$1 content table
    LEFT_W=$(( (PW - 8) * 28 / 100 )); [ $LEFT_W -ge 270 ] || LEFT_W=270; [ $LEFT_W -le 340 ] || LEFT_W=340
    content=$((4 + 40 * rows + 30))
    table=$((28 + 20 * (rows < 1 ? 1 : (rows > 8 ? 8 : rows))))
    LIST_VIEW_H=$((PH - 62 - 32 - table - 60))
    [ $LIST_VIEW_H -ge 160 ] || LIST_VIEW_H=160
    [ $LIST_VIEW_H -le $content ] || LIST_VIEW_H=$content
    LIST_SCROLL=$((content - LIST_VIEW_H)); [ $LIST_SCROLL -gt 0 ] || LIST_SCROLL=0
}
# measure_row ROW: on Time Alignment (showing, sweep_layout done), brings row ROW (from 0) into
# the list's view by wheel steps from its top (44 pixels each) and presses its Measure button.
measure_row() {
    local top=$((4 + 40 * $1)) steps=0 s=0
    while :; do
        s=$((44 * steps)); [ $s -le $LIST_SCROLL ] || s=$LIST_SCROLL
        [ $((top - s)) -ge 0 ] && [ $((top + 22 - s)) -le $LIST_VIEW_H ] && break
        [ $s -lt $LIST_SCROLL ] || fail "measure_row: row $1 cannot be brought into the list's view"
        steps=$((steps + 1))
    done
    xdotool mousemove --sync $(panel_point 60 $((58 + LIST_VIEW_H / 2)))
    xdotool click --repeat $((LIST_SCROLL / 44 + 3)) --delay 5 4
    [ $steps -eq 0 ] || xdotool click --repeat $steps --delay 40 5
    sleep 0.2
    xdotool mousemove --sync $(panel_point $((LEFT_W - 95)) $((58 + top - s + 11)))
    sleep 0.15
    xdotool click 1
}
# await_exit LIMIT WHAT: the program must end within LIMIT seconds (of WHAT, just sent),
# with status 0 and no sanitizer report.
await_exit() {
    local limit=$1 what=$2 start rc
    start=$(date +%s%N)
    while kill -0 "$PID" 2>/dev/null; do
        [ $((($(date +%s%N) - start) / 1000000)) -lt $((limit * 1000)) ] \
            || fail "the program did not end within ${limit} s of $what"
        sleep 0.05
    done
    EXIT_MS=$((($(date +%s%N) - start) / 1000000))
    wait "$PID"; rc=$?
    [ $rc -eq 0 ] || fail "the program exited with status $rc after $what"
    if grep -q -E 'ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:' "$LOG"; then
        fail "a sanitizer reported a fault"
    fi
}
# main_window_origin: sets X and Y to the main window's content origin on the screen as the
# X server reports it. Under a window manager the window sits in a frame, and xdotool's
# geometry then adds the offset in the frame twice.
main_window_origin() {
    local info
    info=$(xwininfo -id "$MAIN" 2>/dev/null) || fail "the main window disappeared"
    X=$(echo "$info" | sed -n 's/^ *Absolute upper-left X: *//p')
    Y=$(echo "$info" | sed -n 's/^ *Absolute upper-left Y: *//p')
}
# all_channels_on: on the Channels screen (showing), presses "All ON" (12, 64, 86 x 30 in the
# panel) and waits for the count right of it to change.
all_channels_on() { press_in_panel "the channel count after All ON" 12 64 86 30 190 64 $((WIDTH - 464)) 30; }
# close_request WHAT: Alt+F4 on the main window (under a window manager), and the quit question
# it asks; sets QUESTION.
close_request() {
    xdotool windowactivate --sync "$MAIN" 2>/dev/null || true
    xdotool key --clearmodifiers alt+F4
    question() { QUESTION=$(window_named '프로그램 종료' | head -1); [ -n "$QUESTION" ]; }
    wait_for 20 "the question before quitting over unsaved work, after $1" question
}
# answer_box WINDOW BACK WHAT: answers a message box by its keys once it is the active window:
# from its last button ("취소", which has the focus), BACK buttons back with Shift+Tab, then
# Return; waits for the box to close.
answer_box() {
    local box=$1 back=$2 what=$3 keys=() i
    for ((i = 0; i < back; i++)); do keys+=(shift+Tab); done
    window_gone "$box" && fail "$what disappeared"
    xdotool windowactivate --sync "$box" 2>/dev/null || true
    wait_for 20 "$what to become the active window" has_focus "$box"
    xdotool key "${keys[@]}" Return
    wait_for 20 "$what to close on its answer" window_gone "$box"
}
# measure_front_left_tweeter: the front-left tweeter chosen on Channels and measured on Time
# Alignment (unsaved work).
measure_front_left_tweeter() {
    STEP="the front-left tweeter measured"
    open_screen channels
    BOX_W=$(( (PW - 20) / 3 - 8 ))
    press_in_panel "the front-left tweeter's card" 20 132 $((BOX_W - 12)) 38
    measure_out1_first_row
}
# session_button COLUMN ROW: Save & Report's button in that column (0, 1) of that row (0 to 2)
# of the right box ("리포트 미리보기" 0 0, "세션 저장..." 0 1, "세션 불러오기..." 1 1).
session_button() {
    local half=$(( (PW - 12) / 2 )) cx cy
    cx=$((6 + half + 4 + 14)); cy=$((10 + 14 + 26 + $2 * 46 + 18))
    if [ "$1" -eq 0 ]; then cx=$((cx + 75)); else cx=$((cx + 150 + 8 + 80)); fi
    xdotool mousemove --sync $(panel_point $cx $cy); sleep 0.15; xdotool click 1
}
# stacked_above A B: the window manager stacks window A above window B (its list of the
# clients, bottom to top).
stacked_above() {
    local list a b
    list=$(xprop -root -notype _NET_CLIENT_LIST_STACKING 2>/dev/null | sed 's/^[^#]*# //; s/,//g') || return 1
    a=$(echo $list | tr ' ' '\n' | grep -n -x "$(printf '0x%x' "$1")" | cut -d: -f1)
    b=$(echo $list | tr ' ' '\n' | grep -n -x "$(printf '0x%x' "$2")" | cut -d: -f1)
    [ -n "$a" ] && [ -n "$b" ] && [ "$a" -gt "$b" ]
}

# measure_out1_first_row: on Time Alignment, "Out: 1", then the only row's Measure; waits until
# the measured channel draws its curve (0x00ffc8) in the frequency chart, the second of the
# three charts right of the left column. Uses STEP in its messages.
measure_out1_first_row() {
    open_screen sweep
    select_output 1
    sweep_layout 1
    CHART_W=$((PW - LEFT_W - 12)); CHART_H=$(( (PH - 58 - 4) / 3 ))
    read -r CHART_X CHART_Y <<<"$(panel_point $((LEFT_W + 8)) $((54 + CHART_H + 2)))"
    curve_drawn() { [ "$(colour_pixels "$CHART_X" "$CHART_Y" "$CHART_W" "$CHART_H" 00ffc8)" -ge $(($1 + 40)) ]; }
    BEFORE=$(colour_pixels "$CHART_X" "$CHART_Y" "$CHART_W" "$CHART_H" 00ffc8)
    measure_row 0
    wait_for 60 "$STEP: its curve in the frequency chart" curve_drawn "$BEFORE"
}
