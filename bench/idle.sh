#!/usr/bin/env bash
# bench/idle.sh - what a door waiting at a prompt costs: CPU time and
# voluntary context switches over a quiet stretch, from /proc.
# Usage: bench/idle.sh [SECONDS] [-- COMMAND ARGS...]
# Without a command it measures build/bench/idle_wait (a local door in
# wait_key); with one, e.g. -- build/corvstr CORVSTR.CNF /bbs/PCB LOCAL, it
# measures that program, started with no terminal in the current directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=20
if [ $# -gt 0 ] && [ "$1" != "--" ]; then seconds=$1; shift; fi
[ "${1:-}" = "--" ] && shift
if [ $# -eq 0 ]; then set -- "$root/build/bench/idle_wait"; fi
command -v "$1" >/dev/null || { echo "not found: $1 (the helper is built with -DCORV_BENCH=ON)" >&2; exit 1; }

log=$(mktemp)
setsid "$@" </dev/null >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -f "$log"' EXIT

ticks=$(getconf CLK_TCK)
cpu() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat"; }
switches() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$pid/status"; }

sleep 2  # let it reach its prompt
[ -d "/proc/$pid" ] || { echo "the program ended early:" >&2; cat "$log" >&2; exit 1; }
cpu0=$(cpu); sw0=$(switches)
sleep "$seconds"
[ -d "/proc/$pid" ] || { echo "the program ended during the measurement" >&2; exit 1; }
cpu1=$(cpu); sw1=$(switches)

awk -v t0="$cpu0" -v t1="$cpu1" -v s0="$sw0" -v s1="$sw1" -v hz="$ticks" -v secs="$seconds" '
BEGIN {
    cpu = (t1 - t0) / hz
    printf "idle %d s: CPU %.3f s (%.3f%% of a core), %d voluntary context switches (%.2f wake-ups/s)\n",
           secs, cpu, 100 * cpu / secs, s1 - s0, (s1 - s0) / secs
}'
