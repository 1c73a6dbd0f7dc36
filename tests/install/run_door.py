#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a door as a BBS on Linux runs it, with its line on standard input and output, plays the
caller: waits for a text from the door, then types, step by step, and checks what the door sent
and its exit code.

  run_door.py [--dir DIR] [--env NAME=VALUE]... [--step WAIT KEYS]... [--expect TEXT]...
              [--exit-code N] -- DOOR [PARAMETERS...]

KEYS may hold \\r for Enter. The door's port is wired to stdio (ZELVORAN_COM1=stdio) unless --env
says otherwise; its console is headless."""
import argparse
import os
import selectors
import subprocess
import sys
import time

TIMEOUT_S = 30


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", default=None)
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--step", nargs=2, action="append", default=[], metavar=("WAIT", "KEYS"))
    parser.add_argument("--expect", action="append", default=[])
    parser.add_argument("--exit-code", type=int, default=0)
    parser.add_argument("door", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = [a for a in args.door if a != "--"]
    env = dict(os.environ, ZELVORAN_COM1="stdio", ZELVORAN_HEADLESS="1")
    for pair in args.env:
        name, _, value = pair.partition("=")
        env[name] = value
    door = subprocess.Popen(command, cwd=args.dir, env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    selector = selectors.DefaultSelector()
    selector.register(door.stdout, selectors.EVENT_READ)
    deadline = time.monotonic() + TIMEOUT_S
    sent = b""
    ended = False

    def read_some():
        nonlocal sent, ended
        left = deadline - time.monotonic()
        if left <= 0:
            fail("the door did not answer in time", sent, door)
        for _ in selector.select(timeout=left):
            chunk = os.read(door.stdout.fileno(), 65536)
            if not chunk:
                ended = True
            sent += chunk

    for wait, keys in args.step:
        while wait.encode("latin-1") not in sent:
            if ended:
                fail("the door ended before it sent " + repr(wait), sent, door)
            read_some()
        door.stdin.write(keys.replace("\\r", "\r").encode("latin-1"))
        door.stdin.flush()
    while not ended:  # the caller stays on line until the door ends
        read_some()
    door.stdin.close()
    try:
        code = door.wait(timeout=max(1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        door.kill()
        fail("the door did not end", sent, door)
    errors = door.stderr.read().decode("latin-1")
    for text in args.expect:
        if text.encode("latin-1") not in sent:
            fail("the caller never got " + repr(text), sent, door, errors)
    if code != args.exit_code:
        fail("exit code %d, not %d" % (code, args.exit_code), sent, door, errors)
    print("the door ended with exit code %d; the caller got %d bytes" % (code, len(sent)))


def fail(why, sent, door, errors=""):
    if door.poll() is None:
        door.kill()
    print("run_door: " + why, file=sys.stderr)
    print("the caller got: " + repr(sent.decode("latin-1")), file=sys.stderr)
    if errors:
        print("the door's messages: " + errors, file=sys.stderr)
    sys.exit(1)


if __name__ == "__main__":
    main()
