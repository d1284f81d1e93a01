#!/usr/bin/env python3
"""Sums a build's compile time per module from its .ninja_log.

Every object file (and precompiled header) of the build's current graph
under <module>/ in the build tree counts for that module, moc output
included; the lines are those of the module folder's own .cpp, .c, .h and
.inc files, without the generated tables of support/charsetdata/. The Qt
half's shared precompiled headers (CMakeFiles/quarnel_qt_pch.dir/) count
for that half. Prints seconds per 1000 lines per module and for the two
halves.
Usage: buildcost.py SOURCE BUILD
"""
import os
import subprocess
import sys

PLAIN = ["support", "net", "client"]
QT = ["coreutil", "tags", "op", "obj", "daemon"]
# Outputs of no module folder that one half's modules share: the Qt half's
# precompiled headers, made once for all of its modules.
SHARED = {"CMakeFiles/quarnel_qt_pch.dir/": ("Qt", "Qt pch")}


def source_lines(folder):
    total = 0
    for root, dirs, files in os.walk(folder):
        # Generated once from the system's tables, not written code.
        dirs[:] = [d for d in dirs if d != "charsetdata"]
        for name in files:
            if name.endswith((".cpp", ".c", ".h", ".inc")):
                with open(os.path.join(root, name), "rb") as f:
                    total += f.read().count(b"\n")
    return total


def object_seconds(build):
    # Outputs of the current graph only: a log may still hold files renamed since.
    targets = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"],
                             capture_output=True, text=True, check=True).stdout
    current = {line.split(":", 1)[0] for line in targets.splitlines()}
    last = {}
    with open(os.path.join(build, ".ninja_log")) as log:
        for line in log:
            if line.startswith("#"):
                continue
            start, end, _, output, _ = line.rstrip("\n").split("\t")
            last[output] = (int(end) - int(start)) / 1000.0
    seconds = {}
    for output, took in last.items():
        if not output.endswith((".o", ".gch", ".pch")) or output not in current:
            continue
        module = output.split("/", 1)[0]
        for prefix, (_, name) in SHARED.items():
            if output.startswith(prefix):
                module = name
        seconds[module] = seconds.get(module, 0.0) + took
    return seconds


def main():
    source, build = sys.argv[1], sys.argv[2]
    seconds = object_seconds(build)
    halves = {}
    for half, modules in (("plain", PLAIN), ("Qt", QT)):
        sum_s = sum_l = 0
        for module in modules:
            s = seconds.get(module, 0.0)
            lines = source_lines(os.path.join(source, module))
            sum_s += s
            sum_l += lines
            print(f"{module:10} {s:8.1f} s {lines:7d} lines {1000 * s / lines:7.1f} s/kline")
        for _, name in (shared for shared in SHARED.values() if shared[0] == half):
            s = seconds.get(name, 0.0)
            sum_s += s
            print(f"{name:10} {s:8.1f} s   (shared by the half's modules)")
        halves[half] = 1000 * sum_s / sum_l
        print(f"{half + ' half':10} {sum_s:8.1f} s {sum_l:7d} lines {halves[half]:7.1f} s/kline")
    print(f"Qt half / plain half per line: {halves['Qt'] / halves['plain']:.2f}")


if __name__ == "__main__":
    main()
