#!/usr/bin/env bash
# Times `mardiko-cli image FILE -o OUT --all` against objcopy and srec_cat on one
# generated 32 MiB image, written as Intel HEX (about 94 MB) and as S3 records
# (about 101 MB). Each tool's output is checked against the image first. Then,
# per format, paired runs: one run of each tool per pair, in a rotating order.
#   warm: back to back, after one untimed run of each;
#   cold: each run after IDLE seconds of idling (default 3), as a user starts it.
# Every run is held to one processor (taskset), so that no tool is helped by a
# second one. Prints the median time of each tool, the median of the per-pair
# ratios, and the largest peak resident memory of each tool, then the verdict
# against the goals: on the Intel HEX file, warm, at least 5x objcopy's speed and
# a peak of at most 48 MiB. The other figures are for comparison.
# Usage: bench/compare_image.sh [path/to/mardiko-cli] [pairs]   (IDLE=seconds in the environment)
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build/default/bin/mardiko-cli}
pairs=${2:-5}
idle=${IDLE:-3}
[ -x "$cli" ] || { echo "no executable at $cli (build the default preset first)" >&2; exit 2; }
for tool in objcopy srec_cat python3 /usr/bin/time taskset; do
  command -v "$tool" > /dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
done

# Files in memory (tmpfs) where there is one: every tool then reads and writes
# without the disk's write-back of the previous run's output in the way.
scratch=${TMPDIR:-/tmp}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch=/dev/shm; fi
work=$(mktemp -d "$scratch/mardiko-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$cli" "$work" "$pairs" "$idle" <<'PY'
import os, random, statistics, subprocess, sys, time

cli, work, pairs, idle = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
image = os.path.join(work, "image.bin")
random.seed(20121207)
with open(image, "wb") as out:
    out.write(random.randbytes(32 << 20))
image_bytes = os.path.getsize(image)
files = {
    "Intel HEX": (os.path.join(work, "image.hex"), "ihex", "-intel"),
    "S3": (os.path.join(work, "image.s3"), "srec", "-motorola"),
}
subprocess.run(["objcopy", "-I", "binary", "-O", "ihex", image, files["Intel HEX"][0]], check=True)
subprocess.run(["objcopy", "-I", "binary", "-O", "srec", "--srec-forceS3", image, files["S3"][0]], check=True)

cpu = str(min(os.sched_getaffinity(0)))


def commands(source, bfd, srec_format, out):
    return {
        "mardiko-cli": [cli, "image", source, "-o", out, "--all"],
        "objcopy": ["objcopy", "-I", bfd, "-O", "binary", source, out],
        "srec_cat": ["srec_cat", source, srec_format, "-o", out, "-binary"],
    }


def run(argv, out):
    """Elapsed seconds and peak resident bytes of one run on one processor, its output removed first.

    The peak comes from /usr/bin/time: the resident peak that wait4 reports for a
    child of this script would count this script's own memory, which the child
    held until its exec."""
    if os.path.exists(out):
        os.remove(out)
    rss = os.path.join(work, "rss")
    start = time.perf_counter()
    done = subprocess.run(["taskset", "-c", cpu, "/usr/bin/time", "-f", "%M", "-o", rss] + argv,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{argv[0]} failed: {done.stderr.decode(errors='replace')}")
    with open(rss) as f:
        return elapsed, int(f.read().split()[-1]) * 1024


with open(image, "rb") as f:
    expected = f.read()
peak_goal = 48 << 20
speed_goal = 5
ok = True
print(f"image {image_bytes >> 20} MiB; {pairs} paired runs per mode; cold runs after {idle:g} s idle; "
      f"every run on processor {cpu}; files in {work}")
for name, (source, bfd, srec_format) in files.items():
    out = os.path.join(work, "out.bin")
    tools = commands(source, bfd, srec_format, out)
    for tool, argv in tools.items():
        run(argv, out)
        with open(out, "rb") as f:
            if f.read() != expected:
                sys.exit(f"{tool} wrote a different image from the {name} file")
    with open(source, "rb") as f:
        f.read()  # every tool reads the file from the page cache
    print(f"\n{name}: {os.path.getsize(source) / 1e6:.1f} MB")
    for mode in ("warm", "cold"):
        times = {tool: [] for tool in tools}
        peaks = {tool: 0 for tool in tools}
        order = list(tools)
        for pair in range(pairs):
            for tool in order[pair % 3:] + order[:pair % 3]:
                if mode == "cold":
                    time.sleep(idle)
                elapsed, peak = run(tools[tool], out)
                times[tool].append(elapsed)
                peaks[tool] = max(peaks[tool], peak)
        ours = times["mardiko-cli"]
        vs = {tool: statistics.median(t / o for t, o in zip(times[tool], ours)) for tool in ("objcopy", "srec_cat")}
        print(f"  {mode}")
        for tool in tools:
            print(f"    {tool:12s} median {statistics.median(times[tool]) * 1e3:7.1f} ms"
                  f"   peak {peaks[tool] / 2**20:6.1f} MiB")
        print(f"    faster than objcopy  {vs['objcopy']:5.1f}x")
        print(f"    faster than srec_cat {vs['srec_cat']:5.1f}x")
        if name == "Intel HEX" and mode == "warm":
            met = vs["objcopy"] >= speed_goal and peaks["mardiko-cli"] <= peak_goal
            ok = ok and met
            print(f"    goals: >= {speed_goal}x objcopy, mardiko-cli peak <= {peak_goal >> 20} MiB: "
                  f"{'met' if met else 'NOT met'}")
print("\ngoals met" if ok else "\ngoals NOT met")
PY
