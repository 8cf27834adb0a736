#!/usr/bin/env python3
"""Whole runs of `mardiko-cli image FILE` against `mardiko-cli --version`, paired.

Each pair runs both commands once, in alternating order, with their output to
/dev/null; the time of a run is from spawning it to reaping it. Prints the
median time of each and the median of the per-pair ratios.
Usage: bench/hexfile/compare_runs.py [path/to/mardiko-cli] [firmware file] [pairs]
"""
import os
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
cli = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/default/bin/mardiko-cli")
firmware = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "examples/demo-firmware.hex")
pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
if not os.access(cli, os.X_OK):
    sys.exit(f"no executable at {cli} (build the default preset first)")

commands = {"version": [cli, "--version"], "image": [cli, "image", firmware]}
null = os.open(os.devnull, os.O_WRONLY)


def run(argv):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, null, 1)])
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter_ns() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)} failed")
    return elapsed / 1e3


for argv in commands.values():  # warm the page cache and the loader's paths
    for _ in range(20):
        run(argv)
times = {name: [] for name in commands}
for pair in range(pairs):
    order = list(commands) if pair % 2 == 0 else list(reversed(commands))
    for name in order:
        times[name].append(run(commands[name]))
ratio = statistics.median(i / v for i, v in zip(times["image"], times["version"]))
print(f"{pairs} pairs; {os.path.basename(firmware)}, {os.path.getsize(firmware)} bytes")
for name, argv in commands.items():
    print(f"  {' '.join(os.path.basename(a) for a in argv):40s} median {statistics.median(times[name]):7.0f} us")
print(f"  image / --version, median of pairs: {ratio:.3f} (goal <= 1.05)")
