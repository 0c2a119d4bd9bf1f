#!/usr/bin/env bash
# Installs what is missing, builds the tests (with ASan and UBSan) and runs
# every test, the end-to-end start of the real program included.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Object files are shared between checkouts: paths below the checkout hash as relative ones.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
BUILD=build/test
JOBS=$(nproc)
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQ_SANITIZE=ON -DVELQ_TESTS=ON -DVELQ_BENCH=ON >/dev/null
cmake --build "$BUILD" --parallel "$JOBS"
cd "$BUILD"
ctest --output-on-failure --parallel "$JOBS" --timeout 900
