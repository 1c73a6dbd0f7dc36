#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The layers' include rules, checked over the #include graph of the source tree.

- comm/, ansi/, env/ and door/ see only the platform contract and the chips' definitions
  (platform/hw/): nothing of platform/pc/, platform/host/, platform/dos/ or platform/test/.
- platform/hw/ (the registers, ports and numbers of the PC's chips, constants only) includes
  nothing else of the platform.
- platform/pc/ (the model of the PC) includes nothing of platform/host/ (the binding to Linux):
  it reaches the machine through its backend (platform/pc/backend.h).
- platform/test/ (the test machine) may include the host and the model; nothing else of
  platform/ includes it: the host reaches the machine under it through its table
  (platform/host/host_machine.h), the model through its backend.
- platform/ has no include circle, a module being its .h and .cpp together.

    .ci/check_includes.py [SOURCE_DIR]      (default: the checkout this script is in)
"""
import os
import re
import sys

LOWER_LAYERS = ("comm/", "ansi/", "env/", "door/")
PLATFORM_BEHIND_CONTRACT = ("platform/pc/", "platform/host/", "platform/dos/", "platform/test/")
TEST_MACHINE = "platform/test/"
CHIP_DEFINITIONS = "platform/hw/"
SOURCE_EXTENSIONS = (".h", ".cpp", ".S")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def source_files(root):
    for top in LOWER_LAYERS + ("platform/",):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name.endswith(SOURCE_EXTENSIONS):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def includes_of(root, path):
    """The files of the tree `path` includes, as paths from the root (as the compiler finds them:
    beside the file first, then from the root)."""
    found = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for line in f:
            m = INCLUDE.match(line)
            if not m:
                continue
            beside = os.path.normpath(os.path.join(os.path.dirname(path), m.group(1)))
            for candidate in (beside, os.path.normpath(m.group(1))):
                if os.path.isfile(os.path.join(root, candidate)):
                    found.append(candidate.replace(os.sep, "/"))
                    break
    return found


def module_of(path):
    return os.path.splitext(path)[0]


def circles(graph):
    """The strongly connected parts of more than one module (Tarjan's algorithm, iterative)."""
    index, low, on_stack, stack, parts = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph.get(nxt, ())))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                part = []
                while True:
                    top = stack.pop()
                    on_stack.discard(top)
                    part.append(top)
                    if top == node:
                        break
                if len(part) > 1:
                    parts.append(sorted(part))
    return parts


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    faults = []
    graph = {}
    for path in source_files(root):
        for included in includes_of(root, path):
            if path.startswith(LOWER_LAYERS) and included.startswith(PLATFORM_BEHIND_CONTRACT):
                faults.append(f"{path} includes {included}: only the platform contract is "
                              "visible above platform/")
            if path.startswith(CHIP_DEFINITIONS) and included.startswith("platform/") and \
                    not included.startswith(CHIP_DEFINITIONS):
                faults.append(f"{path} includes {included}: the chips' definitions stand alone")
            if path.startswith("platform/pc/") and included.startswith("platform/host/"):
                faults.append(f"{path} includes {included}: the PC model reaches the host only "
                              "through its own interface")
            if (path.startswith("platform/") and not path.startswith(TEST_MACHINE)
                    and included.startswith(TEST_MACHINE)):
                faults.append(f"{path} includes {included}: only tests and the test machine "
                              "itself know the test machine")
            if path.startswith("platform/") and included.startswith("platform/"):
                a, b = module_of(path), module_of(included)
                if a != b:
                    graph.setdefault(a, set()).add(b)
                    graph.setdefault(b, set())
    faults += [f"an include circle of {len(part)} modules in platform/: {' '.join(part)}"
               for part in circles(graph)]
    for fault in faults:
        print(f"check_includes: {fault}", file=sys.stderr)
    if not faults:
        print("check_includes: the layers keep their include rules")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
