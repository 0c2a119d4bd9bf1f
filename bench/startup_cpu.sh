#!/usr/bin/env bash
# Start-up time of the real program to its mode chooser, and the program's own CPU use
# (all its threads, as a share of one core) idle on the Device screen, while the Live
# EQ plays pink noise, and idle on the Device screen again after that. Runs on a virtual
# display with a fresh HOME; only one copy of the program may run at a time.
#   bash bench/startup_cpu.sh [path/to/Velq]          (default build/release/Velq)
# VELQ_BENCH_RUNS timed start-ups (default 5); each CPU figure is the median of
# VELQ_BENCH_CPU_WINDOWS spans (default 5) of VELQ_BENCH_CPU_SECONDS (default 8), after
# VELQ_BENCH_SETTLE seconds (default 3); the whole run (about 3.5 s a start-up, 2.5 min with
# the defaults) must stay within the shared scripts' 280 s bound.
set -u
BIN=$(readlink -f "${1:-build/release/Velq}")
RUNS=${VELQ_BENCH_RUNS:-5}
CPU_SECONDS=${VELQ_BENCH_CPU_SECONDS:-8}
WINDOWS=${VELQ_BENCH_CPU_WINDOWS:-5}
SETTLE=${VELQ_BENCH_SETTLE:-3}
# Fine polling: the start-up figures are read off the waits.
export WAIT_POLL=0.02
source "$(dirname "$0")/../tests/e2e/common.sh"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { awk -v ms="$1" 'BEGIN { printf "%.2f s", ms / 1000 }'; }

# 1. Start-up. The copy common.sh started warms the file cache and is not counted.
SPLASH_MS=(); CHOOSER_MS=()
for ((run = 1; run <= RUNS; run++)); do
    quit_program
    t0=$(now_ms)
    launch_program
    wait_for 60 "the 480 x 320 splash window" window_sized 480 320
    t1=$(now_ms)
    wait_for 60 "the 900 x 620 mode chooser window" chooser_window
    t2=$(now_ms)
    SPLASH_MS+=($((t1 - t0))); CHOOSER_MS+=($((t2 - t0)))
done
CHOOSER=$(chooser_window) || fail "the mode chooser disappeared"
eval "$(xdotool getwindowgeometry --shell "$CHOOSER")"

# 2. CPU. /proc/PID/stat sums every thread's user and system time in clock ticks.
HZ=$(getconf CLK_TCK)
stat_ticks() { sed 's/^.*) //' "$1" | awk '{ print $12 + $13 }'; }
# thread_ticks: "tid ticks name" for each of the program's threads.
thread_ticks() {
    local t
    for t in /proc/"$PID"/task/*; do
        echo "${t##*/} $(stat_ticks "$t/stat" 2>/dev/null || echo 0) $(tr ' ' _ <"$t/comm" 2>/dev/null)"
    done
}
# measure_cpu NAME: the program's CPU share in % of one core, the median of WINDOWS spans
# of CPU_SECONDS of wall time (a virtual machine's figures wander by a few tenths from one
# span to the next), into CPU[NAME] with the spread; its busiest threads over the whole
# time into THREADS[NAME].
declare -A CPU THREADS
measure_cpu() {
    local before after w0 w1 c0 c1 wa wb ca cb shares=() i
    sleep "$SETTLE"
    before=$(thread_ticks); c0=$(stat_ticks /proc/"$PID"/stat); w0=$(date +%s%N)
    ca=$c0; wa=$w0
    for ((i = 0; i < WINDOWS; i++)); do
        sleep "$CPU_SECONDS"
        cb=$(stat_ticks /proc/"$PID"/stat); wb=$(date +%s%N)
        shares+=("$(awk -v c=$((cb - ca)) -v hz="$HZ" -v ns=$((wb - wa)) 'BEGIN { printf "%.2f", 100 * c / hz / (ns / 1e9) }')")
        ca=$cb; wa=$wb
    done
    c1=$ca; w1=$wa; after=$(thread_ticks)
    kill -0 "$PID" 2>/dev/null || fail "the program exited while its CPU use was measured"
    CPU[$1]="$(median "${shares[@]}" | awk '{ printf "%.1f", $1 }') % of one core (median of $WINDOWS spans of ${CPU_SECONDS} s; spans: $(printf '%s\n' "${shares[@]}" | sort -n | awk '{ printf "%s%.1f", (NR > 1 ? " " : ""), $1 }'))"
    THREADS[$1]=$(join -a 2 -e 0 -o 2.1,1.2,2.2,2.3 <(echo "$before" | awk '{ print $1, $2 }' | sort) \
                                                   <(echo "$after" | sort) \
        | awk -v hz="$HZ" -v ns=$((w1 - w0)) '$3 > $2 { printf "%.1f %s\n", 100 * ($3 - $2) / hz / (ns / 1e9), $4 }' \
        | sort -rn | head -4 | awk '{ $1 = $1 "%"; print }' | paste -sd ',' | sed 's/,/, /g')
}

choose_card 492 0a84ff manual
wait_for_main_window
# The pointer rests on the title area, where hovering changes nothing.
park_pointer() { xdotool mousemove --sync $((X + 700)) $((Y + 40)); }
park_pointer
measure_cpu device

open_screen liveeq
# The panel area starts at (248, 80) and is the window's width less 264; the Live EQ's
# Play button lies at (width - 106, 2), 100 x 36 in it: green, red while it plays.
PLAY_X=$((X + 248 + WIDTH - 264 - 106)); PLAY_Y=$((Y + 80 + 2))
wait_for 10 "the Live EQ screen's green Play button" near_colour $((PLAY_X + 8)) $((PLAY_Y + 18)) 30d158
xdotool mousemove --sync $((PLAY_X + 50)) $((PLAY_Y + 18)) click 1
park_pointer
wait_for 10 "the Live EQ's Play button to turn red (playing)" near_colour $((PLAY_X + 8)) $((PLAY_Y + 18)) ff453a
measure_cpu liveeq

# Back on the Device screen (leaving the Live EQ stops its playback).
open_screen device
wait_for 10 "the Live EQ's Play button to go (the Device screen shown)" \
    eval "! near_colour $((PLAY_X + 8)) $((PLAY_Y + 18)) ff453a"
park_pointer
measure_cpu after
quit_program

cat <<EOF
Velq start-up and CPU: $BIN, ${WIDTH}x${HEIGHT} main window on Xvfb, $(nproc) cores
| figure | value |
|---|---|
| start-up to the splash window, median of $RUNS | $(seconds "$(median "${SPLASH_MS[@]}")") (runs: ${SPLASH_MS[*]} ms) |
| start-up to the mode chooser, median of $RUNS | $(seconds "$(median "${CHOOSER_MS[@]}")") (runs: ${CHOOSER_MS[*]} ms) |
| CPU, idle on the Device screen | ${CPU[device]} |
| CPU, Live EQ playing pink noise | ${CPU[liveeq]} |
| CPU, idle on the Device screen after the Live EQ played | ${CPU[after]} |
Busiest threads, Device screen: ${THREADS[device]}
Busiest threads, Live EQ playing: ${THREADS[liveeq]}
Busiest threads, Device screen after the Live EQ: ${THREADS[after]}
EOF
rm -rf "$WORK"
