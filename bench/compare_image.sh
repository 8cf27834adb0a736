#!/usr/bin/env bash
# Times `mardiko-cli image FILE -o OUT --all` against objcopy and srec_cat on one
# generated 32 MiB image written as Intel HEX (about 94 MB), checks that all three
# produce the same bytes, and prints the ratios and the peak memory of each.
# Usage: bench/compare_image.sh [path/to/mardiko-cli] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build/default/bin/mardiko-cli}
runs=${2:-5}
[ -x "$cli" ] || { echo "no executable at $cli (build the default preset first)" >&2; exit 2; }
for tool in objcopy srec_cat python3 /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/image.bin" <<'PY'
import random, sys
random.seed(20121207)
with open(sys.argv[1], "wb") as out:
    out.write(random.randbytes(32 << 20))
PY
objcopy -I binary -O ihex "$work/image.bin" "$work/image.hex"
file_bytes=$(stat -c %s "$work/image.hex")
image_bytes=$(stat -c %s "$work/image.bin")
cat "$work/image.hex" > /dev/null  # every tool reads it from the page cache

# Best elapsed seconds of $runs runs, and the largest peak RSS (KB), of one command.
measure() {
  local name=$1 out=$2 best="" peak=0
  shift 2
  for _ in $(seq "$runs"); do
    rm -f "$out"
    local start end elapsed rss
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" "$@" > /dev/null 2> "$work/err" || { cat "$work/err" >&2; exit 1; }
    end=$(date +%s%N)
    elapsed=$(( (end - start) / 1000 ))  # microseconds
    rss=$(tail -n 1 "$work/rss")
    if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
    if [ "$rss" -gt "$peak" ]; then peak=$rss; fi
  done
  cmp -s "$out" "$work/image.bin" || { echo "$name wrote a different image" >&2; exit 1; }
  printf '%s %s %s\n' "$name" "$best" "$peak"
}

{
  measure mardiko-cli "$work/cli.bin" "$cli" image "$work/image.hex" -o "$work/cli.bin" --all
  measure objcopy "$work/objcopy.bin" objcopy -I ihex -O binary "$work/image.hex" "$work/objcopy.bin"
  measure srec_cat "$work/srec_cat.bin" srec_cat "$work/image.hex" -intel -o "$work/srec_cat.bin" -binary
} > "$work/results"

python3 - "$work/results" "$file_bytes" "$image_bytes" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    name, micros, rss = line.split()
    rows[name] = (int(micros) / 1e6, int(rss) * 1024)
file_bytes, image_bytes = int(sys.argv[2]), int(sys.argv[3])
print(f"file {file_bytes / 1e6:.1f} MB of Intel HEX, image {image_bytes >> 20} MiB (best of runs, page cache warm)")
for name, (seconds, rss) in rows.items():
    print(f"  {name:12s} {seconds:7.3f} s   peak {rss / 2**20:7.1f} MiB")
cli_s, cli_rss = rows["mardiko-cli"]
objcopy_ratio = rows["objcopy"][0] / cli_s
srec_ratio = rows["srec_cat"][0] / cli_s
limit = file_bytes + image_bytes + (16 << 20)
print(f"  faster than objcopy  {objcopy_ratio:5.1f}x (target 5x)")
print(f"  faster than srec_cat {srec_ratio:5.1f}x (target 15x)")
print(f"  mardiko-cli peak {cli_rss / 2**20:.1f} MiB, bound file + image + 16 MiB = {limit / 2**20:.1f} MiB")
ok = objcopy_ratio >= 5 and srec_ratio >= 15 and cli_rss <= limit
print("  targets met" if ok else "  targets NOT met")
PY
