#!/usr/bin/env bash
# Installs what is missing, builds the program in Release and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Object files are shared between checkouts: paths below the checkout hash as relative ones.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
BUILD=build/release
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVELQ_TESTS=OFF -DVELQ_BENCH=ON >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)" --target Velq velq_bench
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Built $BUILD/Velq, but there is no display to show it on."
    echo "Start it under a virtual display instead:  xvfb-run -a -s '-screen 0 1920x1080x24' bash scripts/run.sh"
    exit 1
fi
exec "$BUILD/Velq"
