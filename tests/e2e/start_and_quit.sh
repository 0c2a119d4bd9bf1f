#!/usr/bin/env bash
# Starts the real program on a virtual display, picks manual mode like a user,
# checks the main window and its screenshot, then quits it. Every wait is
# bounded: a step that does not happen fails with a message instead of hanging.
set -u
BIN=${1:?usage: start_and_quit.sh path/to/Velq}
source "$(dirname "$0")/common.sh"

# 1. The manual card (460, 176, 400, 392 in the chooser); its footer turns accent blue.
choose_card 492 0a84ff manual

# 2. The main window.
wait_for_main_window

# 3. A screenshot that is not blank, once the window has drawn itself.
SHOT="$WORK/main.png"
drawn() {
    import -window root "$SHOT" 2>/dev/null || return 1
    COLOURS=$(convert "$SHOT" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -format %k info: 2>/dev/null)
    [ "${COLOURS:-0}" -gt 16 ]
}
wait_for 20 "the main window to draw itself (its screenshot stays blank)" drawn
drawn || fail "the main window's screenshot is blank (${COLOURS:-0} colours)"
[ -z "${VELQ_E2E_ARTIFACTS:-}" ] || { mkdir -p "$VELQ_E2E_ARTIFACTS" && cp "$SHOT" "$VELQ_E2E_ARTIFACTS/main.png"; }

# 4. Quit.
quit_program
echo "PASS: started, chose manual mode, showed 'Velq - Tessvane' (${WIDTH}x${HEIGHT}, ${COLOURS} colours), quit cleanly"
rm -rf "$WORK"
