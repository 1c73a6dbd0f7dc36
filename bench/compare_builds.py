#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Two builds' benchmarks in the same rounds: the interpreter, the terminal, the screen file and
the key's latency, each figure taken from one build and then the other, round after round, so that
a machine that speeds up or slows down between rounds moves both alike.

    bench/compare_builds.py OTHER_BUILD [THIS_BUILD] [--rounds N] [--only NAME ...]

OTHER_BUILD is another build folder of the kit (the build before, say), THIS_BUILD this one
(default: the build folder beside bench/). Every figure is a time or a latency; for each, the
median of this build's rounds, the other's, and the median of the rounds' ratios this/other
(below 1: this build is faster).
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

GOOGLE_BENCHMARK = ["--benchmark_format=json"]


def google_benchmark_figures(output):
    """Each benchmark's real time, in its own unit."""
    report = json.loads(output[output.index("{"):])
    return {b["name"] + " (" + b["time_unit"] + ")": b["real_time"]
            for b in report["benchmarks"] if b.get("run_type", "iteration") == "iteration"}


def terminal_write_figures(output):
    """The attached and headless times of both parts (ms)."""
    figures = {}
    part = "1 MB"
    for line in output.splitlines():
        if line.startswith("one frame"):
            part = "frame"
        m = re.match(r"\s+(attached \(tmux\)|headless)\s+([0-9.]+) ms", line)
        if m:
            figures[part + ", " + m.group(1) + " (ms)"] = float(m.group(2))
    return figures


def idle_wait_figures(output):
    """The median latencies of a line byte and a console key, and the floor's (us)."""
    figures = {}
    for line in output.splitlines():
        pattern = r"latency, (byte from the peer|key on the console|floor:).*median ([0-9.]+) us"
        m = re.match(pattern, line)
        if m:
            source = m.group(1).split()[0].rstrip(":")
            figures["latency, " + source + " median (us)"] = float(m.group(2))
    return figures


# name: (arguments after the program, how its output becomes figures)
BENCHMARKS = {
    "ansi_feed": (GOOGLE_BENCHMARK, google_benchmark_figures),
    "screen_file": (GOOGLE_BENCHMARK, google_benchmark_figures),
    "terminal_write": ([], terminal_write_figures),
    "idle_wait": (["--samples", "300", "--idle-seconds", "1"], idle_wait_figures),
}


def run(build, name):
    arguments, figures_of = BENCHMARKS[name]
    program = os.path.join(build, "bench", "bench_" + name)
    result = subprocess.run([program] + arguments, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=600)
    if result.returncode != 0:
        sys.exit(f"{program} failed ({result.returncode}):\n{result.stderr[-2000:]}")
    return figures_of(result.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("other")
    parser.add_argument("this", nargs="?", default=os.path.join(os.path.dirname(HERE), "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--only", nargs="*", choices=sorted(BENCHMARKS), default=sorted(BENCHMARKS))
    options = parser.parse_args()
    for build in (options.this, options.other):
        for name in options.only:
            if not os.access(os.path.join(build, "bench", "bench_" + name), os.X_OK):
                sys.exit(f"{build} has no bench/bench_{name}: build it first")

    print(f"this: {options.this}\nother: {options.other}")
    print(f"{options.rounds} rounds, the builds in turn")
    print(f"{'figure':<74} {'this':>10} {'other':>10} {'ratio':>7}")
    for name in options.only:
        this_rounds, other_rounds = [], []
        for _ in range(options.rounds):
            this_rounds.append(run(options.this, name))
            other_rounds.append(run(options.other, name))
        print(name)
        for figure in this_rounds[0]:
            if not all(figure in r for r in this_rounds):
                continue
            ours = [r[figure] for r in this_rounds]
            if not all(figure in r for r in other_rounds):
                print(f"  {figure[:72]:<72} {statistics.median(ours):>10.4g} {'-':>10} {'-':>7}")
                continue
            theirs = [r[figure] for r in other_rounds]
            ratios = [a / b for a, b in zip(ours, theirs) if b > 0]
            print(f"  {figure[:72]:<72} {statistics.median(ours):>10.4g}"
                  f" {statistics.median(theirs):>10.4g} {statistics.median(ratios):>6.2f}x")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
