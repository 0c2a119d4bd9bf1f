#!/usr/bin/env bash
# include_layers.sh SOURCE_ROOT: fails, naming each include, when a folder includes one above it.
# core/ and platform/ are the bottom; session/ (the record and its files) sits below the screens
# in panels/, which sit below guide/ and app/. app/ also holds the shared interface helpers that
# every screen uses (session/ has screens too): its units that include from session/, panels/ or
# guide/ are the top, the others are helpers, kept from core/ and platform/ only.
set -u
ROOT=$1
INCLUDE='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]'
status=0
# forbid FOLDER WHAT PATTERN: FOLDER's sources include nothing whose path matches PATTERN.
forbid() {
    [ -d "$ROOT/$1" ] || { echo "FAIL: no folder $ROOT/$1"; status=1; return; }
    if grep -rnE "$INCLUDE($3)" "$ROOT/$1"; then
        echo "FAIL: $1/ includes $2"
        status=1
    fi
}
top=$(grep -lE "${INCLUDE}(session|panels|guide)/" "$ROOT"/app/* | sed -E 's#.*/##; s#\.[a-z]+$##' | sort -u | paste -sd'|')
[ -n "$top" ] || top='^$'
for low in core platform; do
    forbid $low "from a folder above it" "(app|panels|session|guide)/"
done
forbid session "from a folder above it" "(panels|guide)/"
forbid panels "from a folder above it" "guide/"
for screens in session panels guide; do
    forbid $screens "the top of app/" "app/($top)\\.h"
done
exit $status
