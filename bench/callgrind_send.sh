#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instructions per byte sent through port_send_char with the UART driver to a TCP peer on
# 127.0.0.1, counted by callgrind. Two runs of different lengths, so that start-up and the end
# cancel out; the peer's reading thread is counted too (a few instructions a byte). Then the same
# by where the code lies: the drivers (comm/), the PC model (platform/pc/, its port bus included),
# the host binding (platform/host/: the line's send), and the rest (the C++ library inlined into
# those, the C library, the benchmark).
#
#   bench/callgrind_send.sh [BUILD_DIR]     (default: build)
set -euo pipefail
build=${1:-build}
program=$build/bench/bench_comm_send
small=20000
large=120000
[ -x "$program" ] || { echo "no $program: build the benchmarks first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

# The total, then the self cost of each part, on one line.
instructions() {
    local out
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file="$out" "$program" --kit-only "$1" \
        >/dev/null 2>&1
    callgrind_annotate --threshold=100 --auto=no "$out" 2>/dev/null | awk '
        $1 ~ /^[0-9,]+$/ {
            n = $1; gsub(",", "", n)
            if ($0 ~ /PROGRAM TOTALS/) { total = n; next }
            where = $0; sub(/^[^)]*\)[ \t]+/, "", where)
            if (where ~ /(^|\/)comm\//) drivers += n
            else if (where ~ /(^|\/)platform\/pc\//) model += n
            else if (where ~ /(^|\/)platform\/host\//) host += n
            else rest += n
        }
        END { printf "%d %d %d %d %d\n", total, drivers, model, host, rest }'
    rm -f "$out"
}

read -r a a_drivers a_model a_host a_rest < <(instructions $small)
read -r b b_drivers b_model b_host b_rest < <(instructions $large)
per_byte() { echo $(( ($2 - $1) / (large - small) )); }
echo "callgrind: $a instructions for $small bytes, $b for $large bytes"
echo "instructions per byte through port_send_char: $(per_byte "$a" "$b")"
echo "  drivers (comm/) $(per_byte "$a_drivers" "$b_drivers"), PC model (platform/pc/)" \
     "$(per_byte "$a_model" "$b_model"), host (platform/host/) $(per_byte "$a_host" "$b_host")," \
     "rest $(per_byte "$a_rest" "$b_rest")"
