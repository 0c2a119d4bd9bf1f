#!/usr/bin/env bash
# Builds the fuzz targets (a small clang build of their own) or runs one of them
# for a bounded number of inputs. ctest calls both; by hand, for example:
#   VELQ_FUZZ_RUNS=1000000 bash tests/fuzz/run.sh run build/test/fuzz settings tests/fixtures
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

case "${1:-}" in
build)
    dir=$2
    cmake -S "$here" -B "$dir" -DCMAKE_C_COMPILER="$3" -DCMAKE_CXX_COMPILER="$4" -DJUCE_MODULES_DIR="$5" >/dev/null
    cmake --build "$dir" --parallel "${VELQ_FUZZ_JOBS:-2}"
    ;;
run)
    dir=$2 name=$3 fixtures=$4
    # New inputs go to a scratch corpus; the fixtures in the source tree are only read.
    work="$dir/corpus/$name"
    rm -rf "$work"
    mkdir -p "$work" "$dir/artifacts"
    seeds=()
    [ -d "$fixtures/$name" ] && seeds=("$fixtures/$name")
    exec "$dir/fuzz_$name" -runs="${VELQ_FUZZ_RUNS:-100000}" -max_total_time="${VELQ_FUZZ_SECONDS:-60}" \
        -seed="${VELQ_FUZZ_SEED:-1}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/$name-" "$work" "${seeds[@]}"
    ;;
*)
    echo "usage: run.sh build <dir> <clang> <clang++> <juce-modules> | run <dir> <target> <fixtures>" >&2
    exit 2
    ;;
esac
