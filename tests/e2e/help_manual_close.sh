#!/usr/bin/env bash
# Starts the real program on a virtual display with a small window manager (so the
# window gets the close protocol a user's desktop gives it), in manual mode. Checks that
# "?" lays the help card of the current screen over the panel area and hides it again,
# that the manual draws a screen's chapter with a live picture of that screen and its
# numbered marks, and that closing the window with Alt+F4 ends the program within
# 5 seconds, cleanly. Every wait is bounded.
set -u
BIN=${1:?usage: help_manual_close.sh path/to/Velq}

# The window manager gives the window the close protocol (common.sh starts it).
E2E_WINDOW_MANAGER=openbox
source "$(dirname "$0")/common.sh"

manual_under_window_manager

# count_colour REGEX W H X Y: how many pixels of that region have a colour (#RRGGBB) the
# extended regular expression matches.
count_colour() {
    import -window root -crop "$2x$3+$4+$5" +repage -depth 8 txt:- 2>/dev/null | grep -c -i -E "$1"
}

# 1. The help card: laid over the top of the panel area (at least 70 pixels high), its
# fill 0x1c1c1e, the screen's title in accent blue (0x0a84ff) at 16, 12 in it.
CARD="$PW 70 $(panel_point 0 0)"
TITLE="400 28 $(panel_point 16 12)"
press_help() { xdotool mousemove --sync $((X + WIDTH - 36)) $((Y + 40)) click 1; }
# The card's fill right of its title, where the screens below are dark; the title's
# blue pixels (whole or blended with the fill).
card_fill() { near_colour $((X + 248 + PW - 40)) $((Y + 80 + 30)) 1c1c1e; }
blue_title() { [ "$(count_colour '#[0-3][0-9A-F][6-9A][0-9A-F][D-F][0-9A-F]' $TITLE)" -ge 10 ]; }
card_shown() { card_fill && blue_title; }

# On the Channels screen without the card: what the card's place shows.
open_screen channels
HIDDEN=$(screen_sum $CARD)
card_shown && fail "the help card shows before '?' was pressed"
# On the Device screen "?" shows the card; it stays on across screens and then shows the
# card of the Channels screen (another title); a second "?" hides it.
open_screen device
press_help
wait_for 10 "the help card of the Device screen after '?'" card_shown
DEVICE_TITLE=$(screen_sum $TITLE)
open_screen channels
channels_card() { card_shown && [ "$(screen_sum $TITLE)" != "$DEVICE_TITLE" ]; }
wait_for 10 "the help card to show the Channels screen's title after switching screens" channels_card
press_help
card_hidden() { [ "$(screen_sum $CARD)" = "$HIDDEN" ]; }
wait_for 10 "the help card to hide after the second '?' (the Channels screen as before)" card_hidden

# 2. The manual: its table of contents (258 pixels wide) lists seven chapters, then one
# per screen in sidebar order; a screen's chapter starts with its title and a live
# picture of the screen, framed by a 0x38383a line on its left edge, 22 pixels into
# the page (which starts 10 pixels right of the table of contents).
open_screen manual
index=7
for id in $(panel_ids); do [ "$id" = channels ] && break; index=$((index + 1)); done
xdotool mousemove --sync $(panel_point 124 $((40 + 34 * index + 16))) click 1
TOC_W=258; [ $PW -ge $TOC_W ] || TOC_W=$PW
FRAME_X=$((X + 248 + TOC_W + 32))
# frame_run: the longest run of the frame's colour down the page's left edge; sets
# SHOT_TOP and SHOT_LEN.
frame_run() {
    local r
    r=$(import -window root -crop "1x$((PH - 20))+$FRAME_X+$((Y + 90))" +repage -depth 8 txt:- 2>/dev/null \
        | awk -F'[,:]' '/^[0-9]/ { y = $2; if (tolower($0) ~ /#38383a/) { if (run == 0) s = y; run++; if (run > best) { best = run; top = s } } else run = 0 }
                        END { print top + 0, best + 0 }')
    SHOT_TOP=$((Y + 90 + ${r% *})); SHOT_LEN=${r#* }
    [ "$SHOT_LEN" -ge 300 ]
}
wait_for 15 "the Channels chapter's screen picture (a framed picture 300 pixels high or more)" frame_run
# The picture is the screen itself: far more colours than the grey box drawn when a
# picture could not be taken, and the orange (0xff9f0a) frames of the numbered marks on
# the buttons the chapter names ("All ON", "All OFF").
SHOT="600 $((SHOT_LEN - 20)) $((FRAME_X + 10)) $((SHOT_TOP + 10))"
COLOURS=$(import -window root -crop "600x$((SHOT_LEN - 20))+$((FRAME_X + 10))+$((SHOT_TOP + 10))" +repage -format %k info: 2>/dev/null)
[ "${COLOURS:-0}" -ge 200 ] || fail "the manual's picture of the Channels screen has only ${COLOURS:-0} colours: no live picture"
MARKS=$(count_colour '#[E-F][0-9A-F][8-B][0-9A-F][0-3][0-9A-F]' $SHOT)
[ "$MARKS" -ge 40 ] || fail "the manual's picture of the Channels screen carries no numbered marks ($MARKS orange pixels)"
[ -z "${VELQ_E2E_ARTIFACTS:-}" ] || { mkdir -p "$VELQ_E2E_ARTIFACTS" && import -window root "$VELQ_E2E_ARTIFACTS/manual.png"; }
# Live: switching every channel on changes the Channels screen, and its picture follows
# when the manual is shown again on the same chapter.
BEFORE=$(screen_sum $SHOT)
open_screen channels
all_channels_on
open_screen manual
shot_renewed() { frame_run && [ "$(screen_sum $SHOT)" != "$BEFORE" ]; }
wait_for 15 "the manual's picture of the Channels screen to show its channels switched on" shot_renewed

# 3. Close the window as a user does, with a measurement running: the window manager
# sends the close request; the program must end within 5 seconds.
open_screen rta
press_in_panel "the RTA Play button" 8 8 76 34
xdotool windowactivate --sync "$MAIN" 2>/dev/null || true
xdotool key --clearmodifiers alt+F4
await_exit 5 "Alt+F4 on the main window (the window manager's close request)"
echo "PASS: '?' showed and hid the help card of the current screen; the manual drew the Channels chapter's live picture (${COLOURS} colours, ${MARKS} mark pixels); Alt+F4 closed the program in ${EXIT_MS} ms"
rm -rf "$WORK"
