#!/usr/bin/env bash
# What the overview costs: the Release kvr7-lab on a virtual X screen, watching a folder of synthetic
# stations of which some write a new state each second (bench/bench_lab.cpp). Prints one block of
# "name value" lines per run, then a line per run for the table in docs/performance.md.
#
#   scripts/measure-lab.sh [RUNS...]      each run STATIONS:UPDATING (default: 50:50 500:50 500:500)
#
# Settings from the environment: BUILD (default build-bench), NO_BUILD=1, DURATION (seconds of processor
# time measured, default 60), PROBE (seconds of pings to the window after them, default 20; 0: none),
# DISPLAYS (X display numbers to take the first free of, default 90 to 140).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
case "$build" in /*) ;; *) build=$root/$build ;; esac
duration=${DURATION:-60}
probe=${PROBE:-20}
displays=${DISPLAYS:-$(seq 90 140)}
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(50:50 500:50 500:500)

fail() { echo "measure-lab: $*" >&2; exit 1; }
for run in "${runs[@]}"; do [[ "$run" =~ ^[0-9]+:[0-9]+$ ]] || fail "a run is STATIONS:UPDATING, not '$run'"; done

if [ "${NO_BUILD:-0}" != 1 ]; then
  "$root/scripts/install-deps.sh" bench
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVR7_BENCH=ON -DKVR7_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target kvr7-lab bench_lab >/dev/null
fi
[ "$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")" = Release ] || fail "$build is no Release build"

xvfb_pid=
cleanup() { [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
display=
for n in $displays; do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "$display" ] || fail "no free display number"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
unset QT_QPA_PLATFORM

echo "machine $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(nproc) cores"
summary=()
for run in "${runs[@]}"; do
  echo "loadavg_start $(cut -d' ' -f1-3 /proc/loadavg)"
  out=$("$build/bench/bench_lab" "$build/kvr7-lab" "${run%%:*}" "${run##*:}" "$duration" "$probe")
  echo "$out"
  echo "loadavg_end $(cut -d' ' -f1-3 /proc/loadavg)"
  summary+=("${run%%:*} stations, ${run##*:} writing each second: $(sed -n 's/^lab_cpu_percent //p' <<<"$out") % of a core, longest wait for the window $(sed -n 's/^ping_longest_ms //p' <<<"$out") ms")
done
printf '%s\n' "${summary[@]}"
