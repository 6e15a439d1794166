#!/usr/bin/env bash
# bench/startup.sh - what the two ways of linking the door cost: the shared
# door (the default and the Debian package's) beside the static one
# (-DCORV_STATIC_DOOR=ON, one file to copy to a BBS). Both are built here
# (Release, build-bench-shared/ and build-bench-static/), then for each:
#   start-up  hyperfine over `corvstr --attach --list` on an empty run
#             directory (exec, the loader, the door's set-up, one directory
#             look, exit), no shell in between;
#   memory    peak resident memory (/usr/bin/time) of that command, and of a
#             call on the demo store up to its first prompt (a DOOR32.SYS
#             caller on standard I/O, ended there with SIGTERM, a lost
#             carrier to the door);
# and the size of the binary and the shared libraries it loads.
# (`--attach --list` exits 1 when no door runs: hyperfine ignores that.)
# Usage: bench/startup.sh [RUNS]   (hyperfine runs per build, default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${1:-300}
scripts/deps bench
jobs=$(nproc 2>/dev/null || echo 2)
for kind in shared static; do
  flag=OFF
  [ $kind = static ] && flag=ON
  cmake -S . -B "build-bench-$kind" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCORV_STATIC_DOOR=$flag >/dev/null
  cmake --build "build-bench-$kind" --target corvstr -j"$jobs" >/dev/null
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/corv-startup-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/run"
mkdir "$scratch/bbs"
cp -R demo/. "$scratch/bbs/"
mkdir -p "$scratch/bbs/TOOLS"
cp tools/* "$scratch/bbs/TOOLS/"
# A caller on standard I/O (comm type 2, handle -1), node 1, 60 minutes.
printf '2\r\n-1\r\n38400\r\nThe Corvane Store\r\n0\r\nBench Caller\r\nBench Caller\r\n10\r\n60\r\n1\r\n1\r\n' \
  >"$scratch/DOOR32.SYS"

# Peak KiB of the door in a call up to its first prompt.
call_peak() {
  local door=$1 fifo=$scratch/fifo out=$scratch/out pid
  rm -f "$fifo" "$out" "$scratch/time"
  mkfifo "$fifo"
  exec 3<>"$fifo"  # the caller's side stays open: no end of file
  (cd "$scratch/bbs/STORE" && VEXDRIVE_C="$scratch/bbs" VEXRUNDIR="$scratch/run" \
    exec /usr/bin/time -f %M -o "$scratch/time" "$door" CORVSTR.CNF "$scratch/DOOR32.SYS" \
    <"$fifo" >"$out" 2>/dev/null) &
  pid=$!
  local tries=0
  until grep -q 'Press (Enter)' "$out" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -le 400 ] || { echo "the door showed no prompt" >&2; exit 1; }
    sleep 0.025
  done
  pkill -TERM -P "$pid" || true
  wait "$pid" || true
  exec 3>&-
  cat "$scratch/time"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A mean sd small call size libs
for kind in shared static; do
  door=$root/build-bench-$kind/corvstr
  VEXRUNDIR=$scratch/run hyperfine -N -i --warmup 20 --runs "$runs" --style none \
    --export-json "$scratch/$kind.json" "$door --attach --list" >/dev/null
  read -r mean[$kind] sd[$kind] < <(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
print("%.3f %.3f" % (r["mean"] * 1000, r["stddev"] * 1000))' "$scratch/$kind.json")
  small[$kind]=$(for i in 1 2 3 4 5; do
    (VEXRUNDIR=$scratch/run /usr/bin/time -f %M "$door" --attach --list 2>&1 >/dev/null || true) | tail -1
  done | median)
  call[$kind]=$(for i in 1 2 3; do call_peak "$door"; done | median)
  size[$kind]=$(($(stat -c %s "$door") / 1024))
  libs[$kind]=$( (ldd "$door" 2>/dev/null || true) | grep -c '=>' || true)
done

printf '%-44s %18s %18s\n' "" "shared (default)" "static"
printf '%-44s %15s ms %15s ms\n' "start-up, mean of $runs (--attach --list)" "${mean[shared]} ± ${sd[shared]}" \
  "${mean[static]} ± ${sd[static]}"
printf '%-44s %14s KiB %14s KiB\n' "peak memory, start-up" "${small[shared]}" "${small[static]}"
printf '%-44s %14s KiB %14s KiB\n' "peak memory, a call to its first prompt" "${call[shared]}" "${call[static]}"
printf '%-44s %14s KiB %14s KiB\n' "binary (not stripped)" "${size[shared]}" "${size[static]}"
printf '%-44s %18s %18s\n' "shared libraries loaded" "${libs[shared]}" "${libs[static]}"
