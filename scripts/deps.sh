#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# Shared by scripts/run.sh and scripts/test.sh.
set -euo pipefail

PACKAGES=(
    # toolchain
    cmake g++ pkg-config make ccache
    # JUCE and what its modules link on Linux
    juce-modules-source libasound2-dev libjack-jackd2-dev libfreetype-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev zlib1g-dev
    libfftw3-dev
    # tests and benchmarks; clang and its runtimes for the fuzz targets (libFuzzer)
    libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev
    # independent readers of the files the program writes (session, HTML, CSV, PDF)
    python3 qpdf poppler-utils jq
    # opening a written report with the default application
    xdg-utils
    # Korean text
    fonts-nanum
    # the end-to-end test: virtual display, input, screenshots, and finding another
    # running copy of the program (lslocks, pgrep)
    xvfb xauth xdotool imagemagick util-linux procps
    # closing the window as a user does: a small window manager, and the X tools that
    # find the window in its frame
    openbox wmctrl x11-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Missing packages (${missing[*]}): run as root or install sudo." >&2; exit 1; }
    SUDO=sudo
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
