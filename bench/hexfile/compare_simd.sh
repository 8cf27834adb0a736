#!/usr/bin/env bash
# bench_hexfile with the SIMD decoding (the default build) against the scalar one
# (a build with -DMARDIKO_SIMD=OFF, configured here in build/bench-scalar), on one
# thread either way. The two run in turn, ROUNDS times (default 5), and each case's
# figure is the median over the rounds of each run's median.
# Usage: bench/hexfile/compare_simd.sh [rounds]   (FILTER=regex of the cases, default all)
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-5}
simd=build/default/bin/bench_hexfile
scalar=build/bench-scalar/bin/bench_hexfile
[ -x "$simd" ] || { echo "no executable at $simd (build the default preset first)" >&2; exit 2; }
cmake -S . -B build/bench-scalar -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=gcc \
  -DCMAKE_CXX_COMPILER=g++ -DMARDIKO_BUILD_GUI=OFF -DMARDIKO_SIMD=OFF > /dev/null
cmake --build build/bench-scalar --target bench_hexfile -j8 > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for round in $(seq "$rounds"); do
  for kind in simd scalar; do
    "${!kind}" --benchmark_filter="${FILTER:-.}" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
      --benchmark_format=json > "$work/$kind-$round.json"
  done
done
python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
scale = {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}
medians = {}
for kind in ("simd", "scalar"):
    for r in range(1, rounds + 1):
        for b in json.load(open(f"{work}/{kind}-{r}.json"))["benchmarks"]:
            if b.get("aggregate_name") == "median":
                medians.setdefault((kind, b["run_name"]), []).append(b["real_time"] * scale[b["time_unit"]])
print(f"{'case':36s} {'SIMD':>12s} {'scalar':>12s}  scalar/SIMD")
for name in dict.fromkeys(n for _, n in medians):
    s, c = statistics.median(medians[("simd", name)]), statistics.median(medians[("scalar", name)])
    print(f"{name:36s} {s:9.1f} us {c:9.1f} us  {c / s:6.2f}")
PY
