#!/usr/bin/env bash
# Starts the real program on a virtual display under a small window manager, picks AUTO
# mode with the keyboard (Return, as soon as the chooser is the active window), checks
# that the main window shows the AUTO status bar and the first step's guide, that the
# guide takes Return as soon as it is active, then quits. Every wait is bounded.
set -u
BIN=${1:?usage: start_auto.sh path/to/Velq}
E2E_WINDOW_MANAGER=openbox
source "$(dirname "$0")/common.sh"

# 1. Return on the chooser chooses the recommended card, AUTO.
choose_with_return

# 2. The main window (its content's place on the screen: it sits in a frame).
wait_for_main_window
main_window_origin

# 3. The first step's guide: the dialog titled "AUTO 모드 안내", 1020 x 860, with its
# header separator (0x38383a) 72 pixels down.
guide_ready() {
    local w g info
    for w in $(program_windows); do
        g=$(xdotool getwindowgeometry --shell "$w" 2>/dev/null) || continue
        # 1020 x 860 of content, plus the dialog's own frame and title bar.
        local gw gh
        gw=$(echo "$g" | sed -n 's/^WIDTH=//p'); gh=$(echo "$g" | sed -n 's/^HEIGHT=//p')
        [ "$gw" -ge 1020 ] && [ "$gw" -le 1040 ] && [ "$gh" -ge 860 ] && [ "$gh" -le 900 ] || continue
        GUIDE=$w
        return 0
    done
    return 1
}
# guide_place: sets GUIDE_X GUIDE_Y GUIDE_W GUIDE_H to the guide's content area on the screen,
# read afresh at every look: the window manager may still move it.
guide_place() {
    local info
    info=$(xwininfo -id "$GUIDE" 2>/dev/null) || return 1
    GUIDE_X=$(echo "$info" | sed -n 's/^ *Absolute upper-left X: *//p')
    GUIDE_Y=$(echo "$info" | sed -n 's/^ *Absolute upper-left Y: *//p')
    GUIDE_W=$(echo "$info" | sed -n 's/^ *Width: *//p')
    GUIDE_H=$(echo "$info" | sed -n 's/^ *Height: *//p')
}
wait_for 30 "the AUTO guide dialog (1020 x 860 inside its frame) over the main window" guide_ready
guide_drawn() {
    local dy
    guide_place || return 1
    for dy in $(seq 72 112); do
        near_colour $((GUIDE_X + 510)) $((GUIDE_Y + dy)) 38383a && return 0
    done
    return 1
}
wait_for 20 "the guide's header separator" guide_drawn

# 4. The AUTO status bar under the panel area: 56 pixels high, 148 pixels above the
# window's bottom edge; its background 0x1c1c1e shows in the 16-pixel margin right of its
# last button and in the 8-pixel margin above its children. The guide is centred on the
# display and the window manager may put the main window anywhere: the bar is looked at
# where the guide's frame does not cover it.
under_guide() {
    [ "$1" -ge $((GUIDE_X - 8)) ] && [ "$1" -le $((GUIDE_X + GUIDE_W + 8)) ] \
        && [ "$2" -ge $((GUIDE_Y - 40)) ] && [ "$2" -le $((GUIDE_Y + GUIDE_H + 8)) ]
}
bar_drawn() {
    local x y seen=0
    guide_place || return 1
    local info
    info=$(xwininfo -id "$MAIN" 2>/dev/null) || return 1
    X=$(echo "$info" | sed -n 's/^ *Absolute upper-left X: *//p')
    Y=$(echo "$info" | sed -n 's/^ *Absolute upper-left Y: *//p')
    for x in $((X + WIDTH - 24)) $((X + WIDTH / 2)) $((X + 420)) $((X + 300)); do
        for y in $((Y + HEIGHT - 120)) $((Y + HEIGHT - 144)); do
            [ $y -eq $((Y + HEIGHT - 120)) ] && [ $x -ne $((X + WIDTH - 24)) ] && continue
            under_guide $x $y && continue
            near_colour $x $y 1c1c1e || return 1
            seen=$((seen + 1))
        done
    done
    [ $seen -ge 1 ]
}
wait_for 20 "the AUTO status bar under the panel area" bar_drawn
if [ -n "${VELQ_E2E_ARTIFACTS:-}" ] && import -window root "$WORK/auto.png" 2>/dev/null; then
    mkdir -p "$VELQ_E2E_ARTIFACTS" && cp "$WORK/auto.png" "$VELQ_E2E_ARTIFACTS/"
fi

# 5. Return on the guide, as soon as it is the active window: its primary button
# ("확인했습니다" for the first step, which has no screen) closes it.
press_until_closed "$GUIDE" Return "the AUTO guide"

# 6. Quit.
quit_program
echo "PASS: started, chose AUTO mode with Return, showed the status bar and the first step's guide (${WIDTH}x${HEIGHT}), closed the guide with Return, quit cleanly"
rm -rf "$WORK"
