#!/usr/bin/env bash
# juce_patches_follow_install.sh CMAKE PATCHES JUCE_MODULES_DIR: the patched copy of the
# framework's window module follows the installed one. A small project that includes PATCHES is
# configured against a copy of the installed module (standing for the install) and built; then
# an installed file the patches change and one that is only copied change, and the next build
# must configure again and carry both changes into the copy, patches kept; an installed file
# changed so that a patch no longer applies must stop the next build with the patch's name.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/patch_project.sh"
CMAKE=${1:?usage: juce_patches_follow_install.sh CMAKE PATCHES JUCE_MODULES_DIR}
PATCHES=${2:?} MODULES=${3:?}
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; [ -s "$DIR/out.log" ] && tail -20 "$DIR/out.log"; exit 1; }

mkdir -p "$DIR/install" "$DIR/project"
cp -r "$MODULES/juce_gui_basics" "$DIR/install/"
# Made an hour ago, as an install is: cmake copies a file only when its time differs from the
# copy's by more than a second, and the changes below come well within one.
find "$DIR/install" -exec touch -h -d '1 hour ago' {} +
write_patch_project "$DIR" "$PATCHES"

PATCHED="native/x11/juce_linux_XWindowSystem.cpp"   # a file the patches change
COPIED="juce_gui_basics.h"                          # a file only copied
COPY="$DIR/build/juce_patched/juce_gui_basics"

"$CMAKE" -S "$DIR/project" -B "$DIR/build" >"$DIR/out.log" 2>&1 || fail "the first configure failed"
"$CMAKE" --build "$DIR/build" >"$DIR/out.log" 2>&1 || fail "the first build failed"
grep -q "boundsBefore" "$COPY/$PATCHED" || fail "the copy of $PATCHED is not patched"

# The install changes: a comment in each file (as an update that leaves the patched code as it was).
echo "// an updated install ($PATCHED)" >>"$DIR/install/juce_gui_basics/$PATCHED"
echo "// an updated install ($COPIED)" >>"$DIR/install/juce_gui_basics/$COPIED"
"$CMAKE" --build "$DIR/build" >"$DIR/out.log" 2>&1 || fail "the build after the install changed failed"
grep -q "an updated install ($PATCHED)" "$COPY/$PATCHED" || fail "the copy of $PATCHED is stale after the install changed"
grep -q "boundsBefore" "$COPY/$PATCHED" || fail "the copy of $PATCHED lost its patch"
grep -q "an updated install ($COPIED)" "$COPY/$COPIED" || fail "the copy of $COPIED is stale after the install changed"

# An install whose code no longer matches a patch stops the build and names the patch.
sed -i 's/handleConfigureNotifyEvent (LinuxComponentPeer\* peer, XConfigureEvent& confEvent) const/handleConfigureNotifyEvent (LinuxComponentPeer* p, XConfigureEvent\& e) const/' \
    "$DIR/install/juce_gui_basics/$PATCHED"
"$CMAKE" --build "$DIR/build" >"$DIR/out.log" 2>&1 && fail "the build went on with a patch that no longer applies"
# (cmake wraps the message: its lines are joined first)
tr -s '\n ' '  ' <"$DIR/out.log" | grep -q "is not the expected 7.0.5 code (only a configure that moves or resizes the window" \
    || fail "the failed build does not name the patch that no longer applies"
echo "PASS"
