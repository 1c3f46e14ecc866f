#!/usr/bin/env bash
# What the overview costs: the Release kvr7-lab on a virtual X screen, watching a folder of synthetic
# stations of which some write a new state each second (bench/bench_lab.cpp). Prints one block of
# "name value" lines per run, then a line per run for the table in docs/performance.md.
#
#   scripts/measure-lab.sh [RUNS...]      each run STATIONS:UPDATING (default: 50:50 500:50 500:500)
#
# Settings from the environment: BUILD (default build-bench), NO_BUILD=1, DURATION (seconds of processor
# time measured, default 60), PROBE (seconds of pings to the window after them, default 20; 0: none),
# KVR7_DISPLAYS (X display numbers to take the first free of, default 90 to 159).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=$(kvr7_folder "${BUILD:-build-bench}")
duration=${DURATION:-60}
probe=${PROBE:-20}
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(50:50 500:50 500:500)

fail() { echo "measure-lab: $*" >&2; exit 1; }
for run in "${runs[@]}"; do [[ "$run" =~ ^[0-9]+:[0-9]+$ ]] || fail "a run is STATIONS:UPDATING, not '$run'"; done

if [ "${NO_BUILD:-0}" != 1 ]; then
  "$kvr7_root/scripts/install-deps.sh" bench
  kvr7_configure "$build" Release -DKVR7_BENCH=ON -DKVR7_TESTS=OFF
  cmake --build "$build" -j2 --target kvr7-lab bench_lab >/dev/null
fi
[ "$(kvr7_build_type "$build")" = Release ] || fail "$build is no Release build"

kvr7_xvfb_pid=
cleanup() { [ -z "$kvr7_xvfb_pid" ] || kill "$kvr7_xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
kvr7_start_xvfb 1280x1024x24 || fail "no virtual screen"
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
