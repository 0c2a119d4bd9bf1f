#!/usr/bin/env bash
# AUTO on a small display (WIDTHxHEIGHT, the second argument: 1280x720 or 1366x768) under a
# window manager, as a newcomer goes through it: every step's guide reached from the list of
# steps ("전체 단계", a row each), then every step again through the status bar ("안내 다시
# 보기" and "확인하고 다음 ▶") to the end message. Every guide, the list and every message
# must lie whole on the display, frame and title bar included, with the guide's buttons
# drawn; a guide opened for a verdict shows the verdict without scrolling. Every wait is bounded.
set -u
BIN=${1:?usage: auto_guides_fit.sh path/to/Velq WIDTHxHEIGHT}
export E2E_SCREEN=${2:-${E2E_SCREEN:-1280x720}}
E2E_WINDOW_MANAGER=openbox
source "$(dirname "$0")/common.sh"
SW=${E2E_SCREEN%x*} SH=${E2E_SCREEN#*x}

choose_with_return
wait_for 60 "the main window titled 'Velq - Tessvane'" main_shown

# The display's usable area as the window manager reports it.
read -r AX AY AW AH < <(xprop -root _NET_WORKAREA | sed 's/.*= *//; s/,//g' | cut -d' ' -f1-4)
[ -n "${AH:-}" ] || { AX=0 AY=0 AW=$SW AH=$SH; }

# frame_of WINDOW: sets FX FY FW FH to the window's frame (its ancestor just below the root;
# FRAMED=1 once the window manager has put it in one), CX CY CW CH to the window's own area.
frame_of() {
    local w=$1 tree parent root info
    FRAMED=0
    info=$(xwininfo -id "$w" 2>/dev/null) || return 1
    CX=$(echo "$info" | sed -n 's/^ *Absolute upper-left X: *//p'); CY=$(echo "$info" | sed -n 's/^ *Absolute upper-left Y: *//p')
    CW=$(echo "$info" | sed -n 's/^ *Width: *//p'); CH=$(echo "$info" | sed -n 's/^ *Height: *//p')
    while :; do
        tree=$(xwininfo -tree -id "$w" 2>/dev/null) || return 1
        root=$(echo "$tree" | sed -n 's/^ *Root window id: \(0x[0-9a-f]*\).*/\1/p')
        parent=$(echo "$tree" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
        [ "$parent" = "$root" ] && break
        w=$parent FRAMED=1
    done
    info=$(xwininfo -id "$w" 2>/dev/null) || return 1
    FX=$(echo "$info" | sed -n 's/^ *Absolute upper-left X: *//p'); FY=$(echo "$info" | sed -n 's/^ *Absolute upper-left Y: *//p')
    FW=$(echo "$info" | sed -n 's/^ *Width: *//p'); FH=$(echo "$info" | sed -n 's/^ *Height: *//p')
}
# fits WINDOW: its frame lies whole in the usable area (the window manager has framed it).
fits() {
    frame_of "$1" || return 1
    [ "$FRAMED" = 1 ] && [ "$FX" -ge "$AX" ] && [ "$FY" -ge "$AY" ] \
        && [ $((FX + FW)) -le $((AX + AW)) ] && [ $((FY + FH)) -le $((AY + AH)) ]
}
CHECKED=0 LATE=0 VERDICTS=0
# check_fits WINDOW WHAT: the window settles inside the display; the first look that fits
# passes, one that still does not after 5 s fails with its frame. A framed window seen outside
# the display before it settled is counted (LATE).
check_fits() {
    if ! fits "$1" && [ "$FRAMED" = 1 ]; then
        LATE=$((LATE + 1))
        echo "note: $2 was first seen framed ${FW}x${FH} at $FX,$FY"
    fi
    if ! poll_for 5 fits "$1"; then
        frame_of "$1"
        fail "$2 does not fit the ${AW}x${AH} display at $AX,$AY: its frame is ${FW}x${FH} at $FX,$FY (window ${CW}x${CH})"
    fi
    CHECKED=$((CHECKED + 1))
}
# near RRGGBB X Y TOLERANCE
near() {
    local got c
    got=$(pixel_at "$2" "$3") && [ ${#got} -eq 6 ] || return 1
    for c in 0 2 4; do
        local d=$((16#${got:$c:2} - 16#${1:$c:2}))
        [ ${d#-} -le "$4" ] || return 1
    done
}
# The guide's primary button (green, 190 x 42, 22 pixels from its right and 12 from its
# bottom edge) is drawn inside the window.
primary_drawn() { near 30d158 $((CX + CW - 30)) $((CY + CH - 33)) 24; }
# header: a checksum of the guide's step line ("단계 n / 17 ...", 12 pixels down).
header() { screen_sum 400 20 $((CX + 22)) $((CY + 12)); }
# verdict_in_view: the guide's verdict box shows in its scrolling body (73 pixels below its top
# to 66 above its foot). Down the column 32 pixels in, left of the box's text, the box is its
# fill: a verdict colour (pass, warning, fail, or the grey of a step that measured nothing) at
# 0x1f over black. The box's top edge lies in
# the body, and so does its foot, unless the box is taller than the body and fills it from the
# top (headline first, the rest to scroll to).
verdict_in_view() {
    local top=$((CY + 73)) height=$((CH - 73 - 66))
    import -window root -crop "1x${height}+$((CX + 32))+${top}" +repage -depth 8 txt:- 2>/dev/null | awk -v h="$height" '
        function near(r, g, b, R, G, B) { return (r - R)^2 <= 4 && (g - G)^2 <= 4 && (b - B)^2 <= 4 }
        /^0,[0-9]+: *\(/ {
            split($0, part, /[,:() ]+/)
            y = part[2] + 0; r = part[3] + 0; g = part[4] + 0; b = part[5] + 0
            if (near(r, g, b, 6, 26, 19) || near(r, g, b, 30, 23, 4) || near(r, g, b, 30, 14, 14) || near(r, g, b, 13, 13, 14)) {
                if (first == "") first = y
                last = y
            }
        }
        END {
            if (first == "") { print "no verdict box in the body"; exit 1 }
            if (first < 2) { print "the box starts above the body (fill from row " first ")"; exit 1 }
            if (last <= h - 3 || first <= 16) exit 0
            print "the box (fill rows " first " to " last ") runs out of the " h "-pixel body below its top"; exit 1
        }'
}

# The list's title, "AUTO 모드 — 전체 단계", reaches the window system without its dash.
GUIDE_TITLE='AUTO 모드 안내'; LIST_TITLE='AUTO 모드 .*전체 단계'
# dialog: sets KIND (done, guide, list, alert) and DIALOG to the program's dialog showing. The
# alert is the Crossover screen's question while no channel is on.
dialog() {
    local w
    for KIND in done guide list alert; do
        case $KIND in
            done) w=$(window_named 'AUTO 모드 완료' | head -1) ;;
            alert) w=$(window_named '채널 선택 필요' | head -1) ;;
            guide) w=$(window_named "$GUIDE_TITLE" | head -1) ;;
            list) w=$(window_named "$LIST_TITLE" | head -1) ;;
        esac
        [ -n "$w" ] && { DIALOG=$w; return 0; }
    done
    return 1
}
# close_with KEY...: sends the keys to the dialog showing, once it is active, and waits for it
# to go.
close_with() {
    local w=$DIALOG
    wait_for 20 "the $KIND to become the active window" has_focus "$w"
    xdotool key "$@"
    wait_for 20 "the $KIND to close after $*" window_gone "$w"
}
# click_secondary: clicks the guide's secondary button ("나중에 (필수 단계)" or "건너뛰기", 190 x
# 42 at 22 pixels from its left and 12 from its bottom edge) and waits for the guide to go.
click_secondary() {
    local w=$DIALOG
    xdotool mousemove --sync $((CX + 22 + 95)) $((CY + CH - 33)) click 1
    wait_for 20 "the guide to close after a click on its secondary button" window_gone "$w"
}
# next_dialog WHAT: waits for a dialog and checks that it fits (a guide with its primary button
# drawn); an alert is answered with Return ("확인", to the Channels screen) and the next
# dialog waited for.
next_dialog() {
    wait_for 20 "$1" dialog
    check_fits "$DIALOG" "the $KIND ($1)"
    if [ "$KIND" = guide ]; then
        wait_for 10 "the guide's primary button drawn inside its window ($1)" primary_drawn
    elif [ "$KIND" = alert ]; then
        close_with Return
        next_dialog "$1"
    fi
}
# settle: answers the alert a guide's button may open (with Return, as next_dialog does).
settle() {
    dialog && [ "$KIND" = alert ] && { check_fits "$DIALOG" "the alert"; close_with Return; }
    return 0
}

# The status bar under the panel area: 56 pixels high, its buttons from the right (104, 170,
# 136, 100 and 86 wide, 6 apart, 16 from its right edge).
BAR_Y=$((Y + HEIGHT - 148 + 28)) BAR_RIGHT=$((X + WIDTH - 16 - 16))
CONFIRM_X=$((BAR_RIGHT - 104 - 6 - 85))
GUIDE_X=$((BAR_RIGHT - 104 - 6 - 170 - 6 - 68))
LIST_X=$((BAR_RIGHT - 104 - 6 - 170 - 6 - 136 - 6 - 50))
JIGGLE=0
press_bar() {
    JIGGLE=$(((JIGGLE + 1) % 5))
    xdotool mousemove --sync $(($1 + JIGGLE)) $BAR_Y click 1
}

# 1. The first step's guide, then every step's guide picked from the list of steps. The list
# scrolls where it is lower than its rows (16 + 40 a row): a row below its foot is reached
# with the wheel.
next_dialog "the first step's guide"
close_with Return
settle
for row in $(seq 0 16); do
    press_bar $LIST_X
    next_dialog "the list of steps (for step $((row + 1)))"
    [ "$KIND" = list ] || fail "the list of steps did not open (a $KIND showed)"
    top=$((40 * row + 8))
    if [ $((top + 34)) -gt "$CH" ]; then
        xdotool mousemove --sync $((CX + 200)) $((CY + CH / 2))
        before=$(screen_sum 600 "$CH" $((CX + 40)) "$CY")
        xdotool click --repeat 20 --delay 4 5
        a=; scrolled() { b=$(screen_sum 600 "$CH" $((CX + 40)) "$CY"); [ "$b" != "$before" ] && [ "$a" = "$b" ] && return 0; a=$b; return 1; }
        wait_for 10 "the list of steps to scroll to its foot" scrolled
        top=$((top - (16 + 40 * 17 - CH)))
    fi
    xdotool mousemove --sync $((CX + 200)) $((CY + top + 17)) click 1
    next_dialog "step $((row + 1))'s guide, picked from the list"
    [ "$KIND" = guide ] || fail "no guide after picking step $((row + 1)) from the list (a $KIND showed)"
    close_with Return
    settle
done
LISTED=$CHECKED

# 2. Back to the first step, then through the status bar: each guide opened again ("안내 다시
# 보기"), closed with Return, and "확인하고 다음 ▶". A step that gives a verdict shows it in
# its guide again (the same step line): its secondary button ("나중에" or "건너뛰기") goes on
# from there.
press_bar $LIST_X
next_dialog "the list of steps (for the first step)"
xdotool mousemove --sync $((CX + 200)) $((CY + 8))
xdotool click --repeat 20 --delay 4 4
a=; at_top() { b=$(screen_sum 600 "$CH" $((CX + 40)) "$CY"); [ "$a" = "$b" ] && return 0; a=$b; return 1; }
wait_for 10 "the list of steps to scroll to its top" at_top
xdotool mousemove --sync $((CX + 201)) $((CY + 25)) click 1
for turn in $(seq 60); do
    next_dialog "the next guide through the status bar (turn $turn)"
    case $KIND in
        done) close_with Return; break ;;
        list) fail "the list of steps showed instead of a guide (turn $turn)" ;;
    esac
    if [ "$(header)" = "${STEP_LINE:-}" ]; then
        poll_for 10 verdict_in_view || fail "the guide opened for a verdict (turn $turn) does not show it: $(verdict_in_view)"
        VERDICTS=$((VERDICTS + 1))
        click_secondary
        continue
    fi
    close_with Return
    settle
    press_bar $GUIDE_X
    next_dialog "the guide opened again with '안내 다시 보기' (turn $turn)"
    STEP_LINE=$(header)
    close_with Return
    settle
    press_bar $CONFIRM_X
done
[ "$KIND" = done ] || fail "AUTO did not reach its end message within 60 guides"

quit_program
echo "PASS: ${SW}x${SH}: $LISTED guides and lists opened from the list of steps, $((CHECKED - LISTED)) guides and messages through the status bar, every one whole on the display with its buttons ($LATE first seen outside it), $VERDICTS verdicts in view"
rm -rf "$WORK"
