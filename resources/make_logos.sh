#!/usr/bin/env bash
# Draws the program's two logo images (run once; the PNGs are committed).
set -euo pipefail
cd "$(dirname "$0")"
# Splash logo: a blue rounded square with a white waveform and a green arrival marker.
convert -size 256x256 xc:none \
    -fill '#0a84ff' -draw 'roundrectangle 8,8 247,247 48,48' \
    -stroke white -strokewidth 12 -fill none \
    -draw 'polyline 36,128 70,128 92,60 120,196 148,88 170,150 190,128 220,128' \
    -stroke '#30d158' -strokewidth 8 -draw 'line 92,40 92,216' \
    splash_logo.png
# Sidebar logo: the same mark, small.
convert splash_logo.png -resize 64x64 sidebar_logo.png
