#!/usr/bin/env bash
# juce_patches_count_places.sh CMAKE PATCHES JUCE_MODULES_DIR: each patch of the framework says
# in how many places it changes the code, and any other count stops configuring with the
# patch's name. First on a small module of its own (velq_patch run by `cmake -P`): a text
# found in more places, in fewer, or in none stops; found as many times as said, every place
# is changed. Then on a copy of the installed module: it is patched cleanly, and once a
# patched text stands in it twice (as a release that repeats it would have), configuring stops.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/patch_project.sh"
CMAKE=${1:?usage: juce_patches_count_places.sh CMAKE PATCHES JUCE_MODULES_DIR}
PATCHES=${2:?} MODULES=${3:?}
PATCH_FUNCTIONS="$(dirname "$PATCHES")/VelqPatch.cmake"
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; [ -s "$DIR/out.log" ] && tail -20 "$DIR/out.log"; exit 1; }
# (cmake wraps its messages: their lines are joined first)
said() { tr -s '\n ' '  ' <"$DIR/out.log" | grep -qF "$1"; }

# The small module: one file where "old call" stands twice.
mkdir -p "$DIR/fake/src/sub" "$DIR/fake/work"
printf 'first: old call;\nsecond: old call;\nother: kept;\n' >"$DIR/fake/src/sub/code.cpp"

# patch PLACES TEXT: runs velq_patch on the small module, saying PLACES for TEXT.
patch() {
    rm -rf "$DIR/fake/dst"
    cat >"$DIR/fake/patch.cmake" <<SCRIPT
set(_velq_gui_src "$DIR/fake/src")
set(_velq_gui_dst "$DIR/fake/dst")
set(_velq_patch_work "$DIR/fake/work")
include("$PATCH_FUNCTIONS")
velq_begin_patches("sub/code.cpp")
velq_patch("the call is renamed" $1 "$2" "new call")
velq_write_patches()
SCRIPT
    "$CMAKE" -P "$DIR/fake/patch.cmake" >"$DIR/out.log" 2>&1
}

for places in 1 3; do
    patch "$places" "old call" && fail "a text in 2 places was patched by a patch that says $places"
    said "(the call is renamed): the text to change stands in 2 places, not $places" \
        || fail "the stop for a patch that says $places does not name it and the count found"
    [ -e "$DIR/fake/dst/sub/code.cpp" ] && fail "a patch that says $places wrote the file"
done
patch 1 "missing call" && fail "a text that is not there was patched"
said "is not the expected 7.0.5 code (the call is renamed)" || fail "the stop for a missing text does not name the patch"
patch 2 "old call" || fail "a text in as many places as said was not patched"
[ "$(grep -c 'new call' "$DIR/fake/dst/sub/code.cpp")" = 2 ] || fail "not every place of the text was changed"
grep -q "other: kept;" "$DIR/fake/dst/sub/code.cpp" || fail "the rest of the file was not kept"

# The installed module, copied, is patched cleanly.
mkdir -p "$DIR/install" "$DIR/project"
cp -r "$MODULES/juce_gui_basics" "$DIR/install/"
write_patch_project "$DIR" "$PATCHES"
"$CMAKE" -S "$DIR/project" -B "$DIR/build" >"$DIR/out.log" 2>&1 || fail "the installed module is not patched cleanly"

# A release that repeats a patched text (here the body of a function, once more at the end).
FILE="$DIR/install/juce_gui_basics/native/juce_linux_Windowing.cpp"
grep -n "repainter->dispatchDeferredRepaints();" "$FILE" >/dev/null || fail "the patched text is not in the install"
printf '\nvoid again()\n{\n        if (repainter != nullptr)\n            repainter->dispatchDeferredRepaints();\n    }\n' >>"$FILE"
"$CMAKE" -S "$DIR/project" -B "$DIR/build" >"$DIR/out.log" 2>&1 && fail "configuring went on with a patched text repeated"
said "(the timer stops when nothing is left to paint): the text to change stands in 2 places, not 1" \
    || fail "the stop for a repeated text does not name the patch"
echo "PASS"
