#!/usr/bin/env bash
# An installer's whole job on the default simulated car, in the real program on a
# virtual display: manual mode; the device screen on the Virtual Vehicle; the
# car's eight speaker channels chosen; loopback calibration; every speaker's time
# alignment; the session saved and the PDF report written under a fresh HOME; quit.
# Then independent tools check the files: python3's json reads the session (eight
# records whose delays match the car's distances after the driver's lag), qpdf
# checks the PDF and pdftotext finds the channel names in it.
# Positions come from the screens' layout code at the main window's size; every
# wait is bounded and a failing step names itself and shows the program's output.
set -u
BIN=${1:?usage: installer_job.sh path/to/Velq path/to/velq_speaker_arrivals}
export VELQ_E2E_ARRIVALS=${2:-${VELQ_E2E_ARRIVALS:-}}
[ -x "$VELQ_E2E_ARRIVALS" ] || { echo "FAIL: no speaker-arrivals helper (second argument)"; exit 1; }

# The framework's own file dialogs on every machine; the report opener only records what it
# was asked to open.
E2E_BUILTIN_FILE_DIALOG=1
source "$(dirname "$0")/common.sh"
trap 'rm -rf "$STUBS"' EXIT

STEP="start"
step() { STEP=$1; echo "step: $STEP"; }
# The screens' positions: the panel area at (248, 80), 264 x 172 pixels smaller than the window.
set_panel_geometry() { PX=$((X + 248)); PY=$((Y + 80)); PW=$((WIDTH - 264)); PH=$((HEIGHT - 172)); }

SHOTS=0
keep_shot() {
    [ -n "${VELQ_E2E_ARTIFACTS:-}" ] || return 0
    SHOTS=$((SHOTS + 1))
    mkdir -p "$VELQ_E2E_ARTIFACTS" && import -window root "$VELQ_E2E_ARTIFACTS/job-$(printf %02d $SHOTS)-$1.png" 2>/dev/null
}
# region_hash X Y W H: a fingerprint of the screen's pixels there.
region_hash() { import -window root -crop "$3x$4+$1+$2" +repage -depth 8 rgb:- 2>/dev/null | md5sum | cut -c1-32; }
region_changed() { [ "$(region_hash "$1" "$2" "$3" "$4")" != "$5" ]; }
# click_and_wait_change X Y (REGION) DESCRIPTION: clicks and waits until the region's pixels change.
click_and_wait_change() {
    local x=$1 y=$2 rx=$3 ry=$4 rw=$5 rh=$6 what=$7 before
    before=$(region_hash "$rx" "$ry" "$rw" "$rh")
    xdotool mousemove --sync "$x" "$y" click 1
    wait_for 15 "$STEP: $what" region_changed "$rx" "$ry" "$rw" "$rh" "$before"
}
# ---------------------------------------------------------------------------
step "1. manual mode"
choose_card 492 0a84ff manual
wait_for_main_window
set_panel_geometry
START=$SECONDS

# ---------------------------------------------------------------------------
# The device screen comes first. Its "Impedance bench (Virtual Vehicle)" switch shows
# only while the Virtual Vehicle is the open device: a switch track (0x323238, off) in
# the 312 x 24 row above the 195-pixel loopback card, 30 pixels into the switch.
step "2. the device screen shows the Virtual Vehicle"
bench_shown() { near_colour $((PX + 10 + 30)) $((PY + PH - 227 + 12)) 323238; }
wait_for 20 "$STEP: the Virtual Vehicle's impedance-bench switch on the device screen" bench_shown
keep_shot device

# ---------------------------------------------------------------------------
# Channels screen: three columns of group boxes from (14, 104); a box's cards are 38
# pixels high every 42 from 28 below its top; the top row's boxes are 212 high.
step "3. the car's channels"
open_screen channels
COLUMN=$(( (PW - 20) / 3 ))
BOX_W=$((COLUMN - 8))
# id column row card-index
CARDS="fl_tw 0 0 0
fl_mw 0 0 2
ce_wf 1 0 1
fr_tw 2 0 0
fr_mw 2 0 2
rl_wf 0 1 2
sub_c 1 1 1
rr_wf 2 1 2"
while read -r id col row k; do
    bx=$((14 + col * COLUMN)); by=$((row == 0 ? 104 : 104 + 212 + 10))
    cy=$((PY + by + 28 + 42 * k))
    click_and_wait_change $((PX + bx + 6 + (BOX_W - 12) / 2)) $((cy + 19)) \
        $((PX + bx + 6)) "$cy" $((BOX_W - 12)) 38 "the $id card to switch on"
done <<<"$CARDS"
keep_shot channels

# ---------------------------------------------------------------------------
# The device screen's channel lists (the framework's device selector, 1164 wide at this
# size): from 57 below the selector's top, the device row (24) and the output list
# (4 rows of 22 and its outline) come before the input list, whose first row is "Mic";
# the lists start 35 % into the selector and a row's tick box lies within its first 22
# pixels.
SELECTOR_W=$((PW - 12))
LIST_X=$(awk -v w="$SELECTOR_W" 'BEGIN { printf "%d", w * 0.35 + 0.5 }')
MIC_X=$((PX + 6 + LIST_X + 14)); MIC_Y=$((PY + 6 + 57 + 24 + 6 + 90 + 6 + 12))
toggle_mic() {
    open_screen device
    click_and_wait_change "$MIC_X" "$MIC_Y" $((MIC_X - 12)) $((MIC_Y - 10)) 20 20 "the Mic tick box to $1"
}
step "4. untick Mic for the loopback calibration"
toggle_mic "clear"
keep_shot mic-off

# Time Alignment: a 28-pixel button row (Reset 60, Calibrate Loopback 120 after 4, the
# sweep length and smoothing, the output combo 80 wide from x 370), the status, measuring
# and loopback labels under it (the loopback one at the right end, 240 wide or a quarter of
# the row), then the channel list from y 54 beside the three charts.
step "5. calibrate the loopback"
open_screen sweep
LOOPBACK_W=$(( (PW - 8) / 4 )); [ $LOOPBACK_W -le 240 ] || LOOPBACK_W=240
click_and_wait_change $((PX + 128)) $((PY + 18)) $((PX + PW - 4 - LOOPBACK_W)) $((PY + 34)) $LOOPBACK_W 18 \
    "the loopback label to show the calibration (it stays unchanged when the calibration fails)"
keep_shot calibrated

step "6. tick Mic again"
toggle_mic "set"

# ---------------------------------------------------------------------------
# Each speaker: its output on the combo, then its row's Measure button. A measured channel
# draws its curve in its own colour on the frequency chart.
step "7. time alignment of every speaker"
open_screen sweep
sweep_layout 8
CHART_X=$((PX + LEFT_W + 8)); CHART_W=$((PW - LEFT_W - 12)); CHART_H=$(( (PH - 58 - 4) / 3 )); CHART_Y=$((PY + 54 + CHART_H + 2))
# id row output curve-colour (the row is the channel's place among the eight on the screen)
SPEAKERS="fl_tw 1 1 00ffc8
fl_mw 2 2 0077b6
fr_tw 3 3 ffe600
fr_mw 4 4 ff3300
ce_wf 0 5 c2185b
sub_c 7 6 b0bec5
rl_wf 5 7 7c3aed
rr_wf 6 8 43a047"
curve_pixels() { colour_pixels "$CHART_X" "$CHART_Y" "$CHART_W" "$CHART_H" "$1"; }
curve_drawn() { [ "$(curve_pixels "$1")" -ge $(($2 + 40)) ]; }
while read -r id row out colour; do
    select_output "$out"
    before=$(curve_pixels "$colour")
    measure_row "$row"
    wait_for 30 "$STEP: $id (Out $out) measured: its curve in the frequency chart" curve_drawn "$colour" "$before"
    echo "  $id measured on Out $out"
done <<<"$SPEAKERS"
keep_shot aligned

# ---------------------------------------------------------------------------
# Save & Report: two boxes side by side; the job title editor 68 below the left box's
# top; the buttons in rows of 36 (+10) in the right box: preview 170 then PDF 150,
# then save 150.
step "8. save the session"
open_screen session
LEFT_X=$((PX + 24)); RIGHT_X=$((PX + (PW - 12) / 2 + 24))
xdotool mousemove --sync $((LEFT_X + 120)) $((PY + 83)) click 1
xdotool type --delay 20 "E2E job"
# The file dialog proposes "<title> <date>.<ext>" in the home folder (no Documents
# folder under a fresh HOME): Return accepts it. The notes editor (x 24 to the left
# box's content edge, y 242 to 24 above the panel's bottom) lies partly under the
# dialog and must look as before once the dialog has gone.
NOTES_AREA="$((PX + 30)) $((PY + 250)) $(( (PW - 12) / 2 - 8 - 28 - 12 )) $((PH - 24 - 250 - 8))"
save_through_dialog() {
    local notes
    notes=$(region_hash $NOTES_AREA)
    xdotool mousemove --sync "$1" "$2" click 1
    wait_for 15 "$STEP: the file dialog" other_window 300 100000 300
    local dialog=$OTHER
    # A key that comes before the dialog has the keyboard is dropped: press it again
    # until the dialog goes (a second Return after that reaches no button).
    local try end
    for try in 1 2 3 4 5; do
        xdotool key Return
        end=$((SECONDS + 3))
        while [ $SECONDS -lt $end ]; do window_gone "$dialog" && break 2; sleep 0.25; done
    done
    wait_for 5 "$STEP: the file dialog to close on Return" window_gone "$dialog"
    notes_drawn() { ! region_changed $NOTES_AREA "$notes"; }
    wait_for 15 "$STEP: the screen under the file dialog drawn again after it closed" notes_drawn
}
# Fails until the file is there: a pipe's status is its last command's, so test the name.
home_file() { local f; f=$(compgen -G "$HOME/*.$1" | head -1); [ -n "$f" ] && echo "$f"; }
save_through_dialog $((RIGHT_X + 75)) $((PY + 114))
wait_for 20 "$STEP: the session file under $HOME" home_file velq
SESSION=$(home_file velq)

step "9. write the PDF report"
save_through_dialog $((RIGHT_X + 253)) $((PY + 68))
pdf_opened() { grep -q '\.pdf$' "$STUBS/opened.txt"; }
wait_for 60 "$STEP: the PDF written and handed to the opener" pdf_opened
PDF=$(grep '\.pdf$' "$STUBS/opened.txt" | tail -1)
[ -s "$PDF" ] || fail "$STEP: the opener was handed $PDF, which is not there"
keep_shot saved
JOB_SECONDS=$((SECONDS - START))

step "10. quit"
quit_program

# ---------------------------------------------------------------------------
step "11. the session file"
python3 - "$SESSION" "$VELQ_E2E_ARRIVALS" "$SPEAKERS" <<'EOF' || fail "$STEP: the session does not hold the job (above)"
import json, subprocess, sys
path, helper, speakers = sys.argv[1], sys.argv[2], sys.argv[3]
with open(path, encoding="utf-8") as f:
    doc = json.load(f)
channels = doc["channels"]
output_of = {line.split()[0]: int(line.split()[2]) - 1 for line in speakers.splitlines()}
ids = sorted(c["id"] for c in channels)
if ids != sorted(output_of):
    sys.exit(f"channel records {ids}, wanted one for each of {sorted(output_of)}")
if doc["title"] != "E2E job":
    sys.exit(f"title {doc['title']!r}")
bad = 0
for c in channels:
    rate = c["sampleRate"]
    arrivals = {}
    for line in subprocess.run([helper, str(rate)], check=True, capture_output=True, text=True).stdout.splitlines():
        out, direct, lag = line.split()
        arrivals[int(out)] = float(direct) + float(lag)
    want = arrivals[output_of[c["id"]]]
    ok = abs(c["delayMs"] - want) <= 0.05
    bad += not ok
    print(f"  {c['id']:6} {c['name']:15} {c['delayMs']:8.3f} ms, expected {want:8.3f} ms"
          f" ({c['delayMs'] - want:+.3f}){'' if ok else '  <-- more than 0.05 ms off'}")
if bad:
    sys.exit(f"{bad} delays off")
EOF

step "12. the PDF report"
qpdf --check "$PDF" >"$WORK/qpdf.txt" 2>&1 || { cat "$WORK/qpdf.txt"; fail "$STEP: qpdf --check fails on $PDF"; }
pdftotext "$PDF" "$WORK/report.txt" || fail "$STEP: pdftotext cannot read $PDF"
NAMES=$(python3 -c 'import json, sys; print("\n".join(c["name"] for c in json.load(open(sys.argv[1], encoding="utf-8"))["channels"]))' "$SESSION")
while read -r name; do
    grep -q -F "$name" "$WORK/report.txt" || fail "$STEP: the report's text lacks the channel name '$name'"
done <<<"$NAMES"

echo "PASS: manual job on the Virtual Vehicle: 8 channels chosen, loopback calibrated, 8 speakers aligned within 0.05 ms, session and PDF written (${JOB_SECONDS}s from the main window to the report), quit cleanly"
rm -rf "$WORK"
