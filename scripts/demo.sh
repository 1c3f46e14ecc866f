#!/usr/bin/env bash
# Runs the station against the instrument simulator, accelerated, in the demo folder BUILD/demo/.
# Builds nothing: build first (./run.sh, or cmake --build BUILD).
#
#   scripts/demo.sh [BUILD [KVR7-SIM OPTIONS...]]
#     BUILD  the build folder holding kvr7-sim and kvr7-station (default: build at the repository's top)
#     more arguments go to kvr7-sim after the demo's own (--speed 600 --meas-period 60), so they win;
#     e.g. scripts/demo.sh build --speed 1440 for a day in a minute.
#
# The first run writes BUILD/demo/Settings.bin: automatic connection to 127.0.0.1, range "3В", end at 1.3 V
# or after 1 hour, results in BUILD/demo/results.txt. Later runs keep what the station saved there.
# The simulator's messages go to BUILD/demo/kvr7-sim.log; it is stopped when the station exits.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_arg=${1:-$root/build}
[ $# -gt 0 ] && shift
[ -d "$build_arg" ] || { echo "demo: no build folder '$build_arg'; build first" >&2; exit 2; }
build=$(cd "$build_arg" && pwd)
sim="$build/kvr7-sim"
station="$build/kvr7-station"
for program in "$sim" "$station"; do
  [ -x "$program" ] || { echo "demo: $program is missing; build first" >&2; exit 2; }
done

demo="$build/demo"
mkdir -p "$demo"
settings="$demo/Settings.bin"
if [ ! -e "$settings" ]; then
  # Twelve lines, CR LF, code page 1251: address, auto-connect, range, end voltage, end time, its unit
  # (2 = hours), chart points, background, grid and line colours, results file, active tab.
  printf '%s\r\n' "127.0.0.1" "1" "0" "1.3" "1" "2" "1" "0" "8421504" "65280" "$demo/results.txt" "0" |
    iconv -f UTF-8 -t CP1251 >"$settings.tmp"
  mv "$settings.tmp" "$settings"
  echo "demo: wrote $settings"
fi
if [ ! -e "$demo/results.txt" ]; then
  # A results file holds the list with its header line, as the station writes it when a file is chosen.
  printf '%s\r\n' "Время,сут.   U,В" | iconv -f UTF-8 -t CP1251 >"$demo/results.txt"
fi

sim_pid=
station_pid=
stop_all() {
  # The station first, so it saves its settings while the simulator is still there; then the simulator.
  if [ -n "$station_pid" ] && kill -0 "$station_pid" 2>/dev/null; then
    kill -TERM "$station_pid"
    wait "$station_pid" || true
  fi
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid"
    wait "$sim_pid" || true
    tail -n 1 "$demo/kvr7-sim.log" >&2
  fi
}
trap stop_all EXIT
trap 'exit 130' INT TERM

"$sim" --speed 600 --meas-period 60 --verbose "$@" 2>"$demo/kvr7-sim.log" &
sim_pid=$!
sleep 0.5
if ! kill -0 "$sim_pid" 2>/dev/null; then
  wait "$sim_pid" || true
  sim_pid=
  echo "demo: kvr7-sim did not start:" >&2
  cat "$demo/kvr7-sim.log" >&2
  exit 1
fi
echo "demo: kvr7-sim running (pid $sim_pid, log $demo/kvr7-sim.log); starting the station in $demo"

cd "$demo"
# In the background and waited for, so a TERM sent to this script reaches the trap at once.
"$station" &
station_pid=$!
status=0
wait "$station_pid" || status=$?
station_pid=
exit "$status"
