#!/usr/bin/env bash
# Time Alignment's drop-down boxes on a small display (WIDTHxHEIGHT, the second argument) under
# a window manager, each opened many times in a row as a user does: point, pause, press,
# release. The window manager answers the activation every click asks for with a configure
# notice; every click must still show the box's list, and the list must still be there when
# the user looks to pick from it (300 ms on). An item picked in the output box must be taken.
# Then the window must be listed by its title and closed by it as EWMH tools do
# (wmctrl -c "Velq - Tessvane"), which ends the program. Every wait is bounded.
set -u
BIN=${1:?usage: time_alignment_lists.sh path/to/Velq WIDTHxHEIGHT}
export E2E_SCREEN=${2:-${E2E_SCREEN:-1366x768}}
E2E_WINDOW_MANAGER=openbox
source "$(dirname "$0")/common.sh"
WAIT_POLL=0.05

choose_card 492 0a84ff manual
wait_for 60 "the main window titled 'Velq - Tessvane'" main_shown
PW=$((WIDTH - 264)) PH=$((HEIGHT - 172))
open_screen sweep

# The boxes' middles in the panel: the top row's sweep length (80 wide from x 196), smoothing
# (90 from 276) and output (80 from 370), 28 high from y 4; the reference box (24 high) under
# the channel list at the left, which starts 58 below the panel's top (no channel is on yet).
sweep_layout 0
BOXES=(
    "sweep-length 236 18"
    "smoothing 321 18"
    "output 410 18"
    "reference $((4 + LEFT_W / 2)) $((58 + LIST_VIEW_H + 4 + 12))"
)
OPENINGS=${VELQ_E2E_LIST_OPENINGS:-12}

# The framework names a menu's window "menu".
list_window() { window_named menu | head -1; }
list_open() { [ -n "$(list_window)" ]; }
list_closed() { local w; w=$(window_named menu) && [ -z "$w" ]; }
# click_at X Y: as a user clicks: point, pause, press, release.
click_at() {
    xdotool mousemove --sync "$1" "$2"
    sleep 0.15
    xdotool mousedown 1
    xdotool mouseup 1
}

MISSED=0 CLOSED=0
for box in "${BOXES[@]}"; do
    read -r name px py <<<"$box"
    for n in $(seq "$OPENINGS"); do
        # The pointer comes from outside the box each time, a pixel apart, as a hand does.
        xdotool mousemove --sync $(panel_point $((px + n % 3)) $((PH - 20)))
        click_at $(panel_point $((px + n % 3)) "$py")
        if ! poll_for 5 list_open; then
            MISSED=$((MISSED + 1))
            echo "note: the $name box's list did not show after click $n"
            continue
        fi
        sleep 0.3   # the user looks at the list before picking
        if ! list_open; then
            CLOSED=$((CLOSED + 1))
            echo "note: the $name box's list closed by itself after click $n"
            continue
        fi
        xdotool key Escape
        wait_for 10 "the $name box's list to close on Escape" list_closed
    done
    echo "the $name box: $OPENINGS clicks"
done
[ $MISSED -eq 0 ] && [ $CLOSED -eq 0 ] \
    || fail "of $((OPENINGS * ${#BOXES[@]})) clicks on the boxes, $MISSED showed no list and $CLOSED lists closed by themselves"

# A pick in the output box is taken: the box shows it, and picking "Out: All" again brings
# back the box's look with "Out: All". The pointer rests away from the box when it is looked at.
OUT_BOX="76 24 $(panel_point 372 6)"
rest_pointer() { xdotool mousemove --sync $(panel_point 600 $((PH - 20))); }
settled_look() { local a b; a=$(screen_sum $OUT_BOX); sleep 0.1; b=$(screen_sum $OUT_BOX); [ "$a" = "$b" ] && echo "$a"; }
# pick_output N: "Out: N" ("Out: All" for 0), the list's nine rows of equal height.
pick_output() {
    click_at $(panel_point 410 18)
    wait_for 5 "the output box's list" list_open
    sleep 0.3
    local list info lx ly lh
    list=$(list_window)
    info=$(xwininfo -id "$list") || fail "the output box's list went before the pick"
    lx=$(echo "$info" | sed -n 's/^ *Absolute upper-left X: *//p'); ly=$(echo "$info" | sed -n 's/^ *Absolute upper-left Y: *//p')
    lh=$(echo "$info" | sed -n 's/^ *Height: *//p')
    click_at $((lx + 30)) $((ly + lh * $1 / 9 + lh / 18))
    wait_for 5 "the output box's list to close on the pick of item $1" list_closed
    rest_pointer
}
# A box that was picked from holds the keyboard focus, which it shows: the first look is taken
# after a pick of the item it shows already.
pick_output 0
wait_for 5 "the output box's look to settle" settled_look
ALL_LOOK=$(settled_look)
pick_output 3
picked() { local look; look=$(settled_look) && [ "$look" != "$ALL_LOOK" ]; }
wait_for 5 "the output box to show the picked 'Out: 3'" picked
pick_output 0
back() { [ "$(settled_look)" = "$ALL_LOOK" ]; }
wait_for 5 "the output box to show 'Out: All' again" back

# The title as EWMH readers find it: listed by wmctrl, and the window's _NET_WM_NAME.
wmctrl -l | grep -q " Velq - Tessvane\$" || fail "wmctrl -l does not list 'Velq - Tessvane': $(wmctrl -l)"
xprop -id "$MAIN" _NET_WM_NAME | grep -q '^_NET_WM_NAME(UTF8_STRING) = "Velq - Tessvane"$' \
    || fail "the main window's _NET_WM_NAME is not 'Velq - Tessvane': $(xprop -id "$MAIN" _NET_WM_NAME)"
wmctrl -c "Velq - Tessvane" || fail "wmctrl -c found no window titled 'Velq - Tessvane'"
await_exit 15 "wmctrl -c 'Velq - Tessvane'"
echo "PASS: $((OPENINGS * ${#BOXES[@]})) lists shown and kept open; the pick taken; the window closed by its title in ${EXIT_MS} ms"
