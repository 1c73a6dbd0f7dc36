#!/usr/bin/env bash
# Instructions per byte sent through port_send_char with the UART driver to a TCP peer on
# 127.0.0.1, counted by callgrind. Two runs of different lengths, so that start-up and the end
# cancel out; the peer's reading thread is counted too (a few instructions a byte).
#
#   bench/callgrind_send.sh [BUILD_DIR]     (default: build)
set -euo pipefail
build=${1:-build}
program=$build/bench/bench_comm_send
small=20000
large=120000
[ -x "$program" ] || { echo "no $program: build the benchmarks first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

instructions() {
    local out
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file="$out" "$program" --kit-only "$1" \
        >/dev/null 2>&1
    awk '/^(summary|totals):/ { print $2; exit }' "$out"
    rm -f "$out"
}

a=$(instructions $small)
b=$(instructions $large)
echo "callgrind: $a instructions for $small bytes, $b for $large bytes"
echo "instructions per byte through port_send_char: $(( (b - a) / (large - small) ))"
