#!/usr/bin/env bash
# What a remote port costs: `mardiko-cli flash` of the example firmware through ser2net on
# localhost against the same simulated adapter's pty opened directly, RUNS pairs taken back to
# back (direct, then remote), once with ser2net's defaults and once with its chardelay off.
# Prints the median of each side and the median of the paired differences, also per exchange
# (the transfer is 271 stop-and-wait exchanges, each paying the round trip through the server).
# Usage: bench/rfc2217.sh [BUILD_DIR] [RUNS] [LATENCY_MS]   (LATENCY_MS: the simulator's wait
# before every answer; 0 by default, which shows the overhead alone)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
runs=${2:-11}
latency=${3:-0}
cli="$build/bin/mardiko-cli"
devsim="$build/bin/mardiko-devsim"
for program in "$cli" "$devsim"; do
  [ -x "$program" ] || { echo "no executable at $program (build the default preset first)" >&2; exit 2; }
done
ser2net=$(command -v ser2net || true)
[ -n "$ser2net" ] || ser2net=/usr/sbin/ser2net
[ -x "$ser2net" ] || { echo "ser2net is not installed (Debian package ser2net)" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$devsim" --link "$work/adapter" --latency "$latency" >"$work/devsim.out" 2>"$work/devsim.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/devsim.out" ] && break; sleep 0.05; done
pty=$(head -n1 "$work/devsim.out")
[ -n "$pty" ] || { echo "the simulator did not start" >&2; exit 2; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
listening() { ss -Hltn "sport = :$1" 2>/dev/null | grep -q .; }

# start_ser2net NAME OPTIONS... : exports the pty; sets address (not in a subshell, so that
# cleanup knows its pid)
start_ser2net() {
  local name=$1 port
  shift
  port=$(free_port)
  {
    printf '%%YAML 1.1\n---\nconnection: &c1\n  accepter: telnet(rfc2217),tcp,localhost,%s\n' "$port"
    printf '  connector: serialdev,%s,115200n81,local\n' "$pty"
    if [ $# -gt 0 ]; then
      printf '  options:\n'
      printf '    %s\n' "$@"
    fi
  } >"$work/$name.yaml"
  "$ser2net" -n -d -c "$work/$name.yaml" -P "$work/$name.pid" >"$work/$name.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do listening "$port" && break; sleep 0.05; done
  listening "$port" || { echo "ser2net ($name) does not listen" >&2; exit 2; }
  address="rfc2217://localhost:$port"
}

# One flash, its wall time in microseconds on stdout; a failed flash ends the bench.
flash_us() {
  local start end
  start=$(date +%s%N)
  "$cli" flash examples/demo-firmware.hex --port "$1" --quiet >/dev/null 2>"$work/cli.err" ||
    { echo "flash through $1 failed: $(cat "$work/cli.err")" >&2; exit 3; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }

measure() {
  local label=$1 remote=$2 direct_us remote_us i
  : >"$work/direct" >"$work/remote" >"$work/diff"
  flash_us "$pty" >/dev/null  # warm both paths before timing
  flash_us "$remote" >/dev/null
  for i in $(seq "$runs"); do
    direct_us=$(flash_us "$pty")
    remote_us=$(flash_us "$remote")
    echo "$direct_us" >>"$work/direct"
    echo "$remote_us" >>"$work/remote"
    echo $((remote_us - direct_us)) >>"$work/diff"
  done
  local d r x
  d=$(median <"$work/direct")
  r=$(median <"$work/remote")
  x=$(median <"$work/diff")
  printf '%-26s direct %10s   remote %10s   paired difference %10s (%s per exchange, x%s)\n' \
    "$label" "$(ms "$d")" "$(ms "$r")" "$(ms "$x")" \
    "$(awk -v us="$x" 'BEGIN { printf "%.2f ms", us / 271000 }')" \
    "$(awk -v r="$r" -v d="$d" 'BEGIN { printf "%.1f", r / d }')"
}

echo "mardiko-cli flash, $runs pairs, simulator latency ${latency} ms, pty $pty"
start_ser2net defaults
measure "ser2net defaults" "$address"
start_ser2net nodelay 'chardelay: false'
measure "ser2net chardelay: false" "$address"
