#!/usr/bin/env bash
# Starts the real program on a virtual display in manual mode and visits every screen
# from the sidebar in its order. On every measuring screen it starts the measurement and
# leaves while it runs by opening the next screen. Last it starts the live EQ's playback
# and asks the program to quit: it must end within 5 seconds, cleanly, without a
# sanitizer report. Every wait is bounded.
set -u
BIN=${1:?usage: visit_screens.sh path/to/Velq}
source "$(dirname "$0")/common.sh"

choose_card 492 0a84ff manual
wait_for_main_window
PW=$((WIDTH - 264)) PH=$((HEIGHT - 172))

# The start control of each measuring screen (x y w h in the panel area, from the screens'
# layouts), and for the time alignment the channel row whose status shows the measurement.
start_measurement() {
    case $1 in
        device)     # the monitor only starts once the loopback monitor is enabled
                    press_in_panel "the Enable Loopback switch" 10 $((PH - 167)) 200 30
                    press_in_panel "the loopback monitor button" 390 $((PH - 133)) 122 30 ;;
        xover)      press_in_panel "the crossover preview button" 332 $((PH - 156)) 96 30 ;;
        reflevel)   press_in_panel "the reference signal button" 18 214 200 34 ;;
        pinknoise)  press_in_panel "the pink noise Start button" 8 8 76 34 ;;
        levelmatch) press_in_panel "the level match Start Mic button" 12 12 120 46 ;;
        lr_level)   press_in_panel "the L/R level Start Mic button" 12 12 120 46 ;;
        sweep)      sweep_layout 1   # the first row: Measure at its right, the result under its name
                    press_in_panel "the first channel's Measure button" $((LEFT_W - 128)) 62 66 22 8 62 $((LEFT_W - 8)) 36 ;;
        scope)      press_in_panel "the oscilloscope Start button" 672 42 72 32 ;;
        rta)        press_in_panel "the RTA Play button" 8 8 76 34 ;;
        spl)        press_in_panel "the SPL Start button" 8 8 76 34 ;;
        liveeq)     press_in_panel "the live EQ Play button" $((PW - 106)) 2 100 36 ;;
        acoustics)  press_in_panel "the room acoustics Start button" 8 8 76 34 ;;
        thd)        press_in_panel "the THD Start button" 8 $((PH - 76)) 76 30 ;;
        distortion) press_in_panel "the distortion Start Sweep button" 8 8 106 34 ;;
        impedance)  press_in_panel "the impedance Measure button" 8 $((PH - 80)) 86 30 ;;
        # The sound meter measures from the program's start: its button shows Stop in red.
        soundmeter) stop_look() { pixel_rgb $(panel_point 9 $((PH - 40))) && [ $R -ge 200 ] && [ $G -lt 120 ] && [ $B -lt 120 ]; }
                    wait_for 10 "the sound meter to be measuring (its Start button red, reading Stop)" stop_look ;;
        *)          return 1 ;;
    esac
}

VISITED=0 STARTED=
for id in $(panel_ids); do
    open_screen "$id"
    VISITED=$((VISITED + 1))
    # The crossover screen (next) needs channels: switched on here as an installer would.
    [ "$id" = channels ] && all_channels_on
    start_measurement "$id" && STARTED="$STARTED $id"
done
[ $VISITED -eq 24 ] || fail "visited $VISITED screens, the sidebar should list 24"

# Quit while the live EQ plays.
open_screen liveeq
start_measurement liveeq
kill -INT "$PID"
await_exit 5 "the quit request (SIGINT) while the live EQ played"
echo "PASS: visited all $VISITED screens, left a running measurement on:$STARTED; quit while playing in ${EXIT_MS} ms"
rm -rf "$WORK"
