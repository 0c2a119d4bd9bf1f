#!/usr/bin/env bash
# Started where no window can be shown (no DISPLAY, or one whose server is not there), the
# program says so and ends with a failure code: no crash, no hang, no sanitizer report.
set -u
BIN=${1:?usage: no_display.sh path/to/Velq}
fail() { echo "FAIL: $*"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# A display number no server listens on.
GONE=:4711
while [ -e "/tmp/.X11-unix/X${GONE#:}" ] || [ -e "/tmp/.X${GONE#:}-lock" ]; do GONE=:$(( ${GONE#:} + 1 )); done
for case in unset gone; do
    mkdir -p "$WORK/$case"
    if [ $case = unset ]; then
        env -u DISPLAY -u WAYLAND_DISPLAY HOME="$WORK/$case" timeout 60 "$BIN" >"$WORK/$case.out" 2>&1
    else
        env -u WAYLAND_DISPLAY DISPLAY=$GONE HOME="$WORK/$case" timeout 60 "$BIN" >"$WORK/$case.out" 2>&1
    fi
    rc=$?
    [ $rc -eq 124 ] && fail "DISPLAY $case: the program was still running after 60 s"
    grep -q "AddressSanitizer\|runtime error\|Segmentation" "$WORK/$case.out" && { cat "$WORK/$case.out"; fail "DISPLAY $case: it crashed"; }
    [ $rc -eq 1 ] || { cat "$WORK/$case.out"; fail "DISPLAY $case: exit code $rc, not 1"; }
    grep -q "no display to show the window on" "$WORK/$case.out" || { cat "$WORK/$case.out"; fail "DISPLAY $case: it did not say why it ended"; }
done
echo "PASS: with no DISPLAY and with a display that is not there, the program said so and ended with code 1"
