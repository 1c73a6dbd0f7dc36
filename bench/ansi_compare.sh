#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the local interpreter against its two peers on the same BBS-style art: libvterm (MB/s)
# and a minimal byte-at-a-time interpreter, the floor (instructions per byte under callgrind).
# Usage: bench/ansi_compare.sh [BUILD_DIR]   (default: build; the kit must be built there)
# Targets: at least 3x libvterm's MB/s; at most 2.5x the floor's instructions per byte.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
peers="${ZELVORAN_BENCH_PEERS:-$root/../shared/bench/peers}"
shared_bench="$(dirname "$peers")"
work="$build/bench/compare"
size="${ZELVORAN_BENCH_BYTES:-4000000}"
mkdir -p "$work"

ours="$build/bench/bench_ansi_feed"
[ -x "$ours" ] || { echo "build the kit first: $ours is missing" >&2; exit 1; }
[ -d "$peers" ] || { echo "peers not found in $peers (set ZELVORAN_BENCH_PEERS)" >&2; exit 1; }

gcc -O2 -o "$work/floor_bench" "$peers/floor_bench.c"
gcc -O2 -o "$work/vterm_bench" "$peers/vterm_bench.c" -lvterm

art="$work/art.ans"
art_utf8="$work/art.utf8.ans"
if [ ! -s "$art" ]; then
  python3 "$shared_bench/gen_ansi.py" --size "$size" -o "$art" 2>/dev/null
fi
if [ ! -s "$art_utf8" ]; then
  python3 "$shared_bench/cp437_to_utf8.py" "$art" "$art_utf8"
fi
bytes=$(stat -c %s "$art")

best_of() {  # best MB/s of three runs of a command printing "NN.NN MB/s"
  local best=0 v
  for _ in 1 2 3; do
    v=$("$@" | grep -o '[0-9.]* MB/s' | head -1 | cut -d' ' -f1)
    best=$(python3 -c "print(max($best, $v))")
  done
  echo "$best"
}

ours_mbs() {
  "$ours" --benchmark_filter=BM_AnsiFeedTexts --benchmark_repetitions=3 \
    --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys; d=json.load(sys.stdin); print("%.2f" % (max(b["bytes_per_second"] for b in d["benchmarks"] if b.get("run_type")=="iteration")/1e6))'
}

echo "stream: $art ($bytes bytes)"
mbs_ours=$(ours_mbs)
mbs_vterm=$(best_of "$work/vterm_bench" "$art_utf8" -u -n "$bytes")
mbs_floor=$(best_of "$work/floor_bench" "$art")

callgrind_ir() {  # instructions inside the toggled function
  local fn=$1; shift
  local out="$work/callgrind.${fn//[^a-z_]/}.out"
  valgrind --tool=callgrind --toggle-collect="$fn" --callgrind-out-file="$out" "$@" >/dev/null 2>&1
  callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ && !done {gsub(",", "", $1); print $1; done = 1}'
}
ir_ours=$(callgrind_ir "*feed_all(*" "$ours" --feed-once "$art")
ir_floor=$(callgrind_ir feed_all_inline "$work/floor_bench" "$art")

python3 - "$bytes" "$mbs_ours" "$mbs_vterm" "$mbs_floor" "$ir_ours" "$ir_floor" <<'EOF'
import sys
n = int(sys.argv[1])
ours, vterm, floor = map(float, sys.argv[2:5])
ir_ours, ir_floor = int(sys.argv[5]), int(sys.argv[6])
ipb_ours, ipb_floor = ir_ours / n, ir_floor / n
print(f"interpreter  {ours:8.2f} MB/s  {ipb_ours:7.1f} instructions/byte")
print(f"libvterm     {vterm:8.2f} MB/s")
print(f"floor        {floor:8.2f} MB/s  {ipb_floor:7.1f} instructions/byte")
r1 = ours / vterm
r2 = ipb_ours / ipb_floor
print(f"speed vs libvterm: {r1:.2f}x (target at least 3x)  {'ok' if r1 >= 3 else 'BELOW TARGET'}")
print(f"instructions vs floor: {r2:.2f}x (target at most 2.5x)  {'ok' if r2 <= 2.5 else 'ABOVE TARGET'}")
EOF
