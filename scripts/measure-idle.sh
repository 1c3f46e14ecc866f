#!/usr/bin/env bash
# What the station costs while it sits connected and idle: processor time and resident memory of the
# real kvr7-station, on a virtual X screen, with a long results list loaded, while kvr7-sim sends its
# live frames (10 a second, no test running). Prints one "name value" line per figure.
#
#   scripts/measure-idle.sh [LINES]     LINES record lines in the results file (as LINES below)
#
# Settings, all from the environment:
#   BUILD     build folder (default: build-idle at the repository's top; ./run.sh uses build). A folder
#             without a CMake cache is configured as Release; an existing one must be Release.
#   NO_BUILD  1: take the binaries as they are, build nothing
#   DURATION  seconds measured (default 60; e.g. DURATION=10 for a quick check). Not SECONDS, which
#             bash keeps as its own running clock.
#   SETTLE    seconds between the connection and the first sample (default 5)
#   LINES     record lines in the results file (default 100000); the argument, when given, wins
#   ADDR      loopback address the simulator listens on (default 127.0.0.250)
#   PLATFORM  xvfb (default: a real X server, what an operator's display costs) or offscreen
#   KVR7_DISPLAYS  X display numbers to take the first free of (default 90 to 159)
#
# Figures: idle_cpu_percent (the station's user + system time over the measured wall time, in % of one
# core, from /proc/PID/stat), rss_mb and hwm_mb (VmRSS and VmHWM at the end, in MiB: VmHWM is the
# highest resident size since the start, the load of the results file included), the same CPU
# figure for kvr7-sim and Xvfb, the load average at the start and the end (other work on the machine
# inflates the figures), and checks: link drops, the station's visible windows, frames sent and
# answered. It fails when the link dropped or a message box was open.
#
# The run's files (Settings.bin, results.txt, the logs) stay in BUILD/idle/.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build_arg=$(kvr7_folder "${BUILD:-build-idle}")
duration=${DURATION:-60}
settle=${SETTLE:-5}
lines=${1:-${LINES:-100000}}
addr=${ADDR:-127.0.0.250}
platform=${PLATFORM:-xvfb}

fail() { echo "measure-idle: $*" >&2; exit 1; }
for n in "$duration" "$settle" "$lines"; do
  [[ "$n" =~ ^[0-9]+$ ]] || fail "DURATION, SETTLE and LINES take whole numbers, not '$n'"
done
[ "$duration" -gt 0 ] || fail "DURATION must be above 0"
[[ "$addr" =~ ^127\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "ADDR must be a loopback IPv4 address, not '$addr'"
case "$platform" in xvfb | offscreen) ;; *) fail "PLATFORM is xvfb or offscreen, not '$platform'" ;; esac

if [ "${NO_BUILD:-0}" != 1 ]; then
  if [ ! -e "$build_arg/CMakeCache.txt" ]; then
    kvr7_configure "$build_arg" Release -DKVR7_TESTS=OFF
  fi
  build_log=$(mktemp)
  if ! cmake --build "$build_arg" -j2 --target kvr7-station kvr7-sim >"$build_log" 2>&1; then
    tail -n 30 "$build_log" >&2
    rm -f "$build_log"
    fail "the build failed (cmake --build $build_arg --target kvr7-station kvr7-sim)"
  fi
  rm -f "$build_log"
fi
build=$(cd "$build_arg" && pwd)
build_type=$(kvr7_build_type "$build")
[ "$build_type" = Release ] || fail "$build is a '${build_type:-unknown}' build; speed is measured on Release"
sim="$build/kvr7-sim"
station="$build/kvr7-station"
for program in "$sim" "$station"; do
  [ -x "$program" ] || fail "$program is missing"
done
if [ "$platform" = xvfb ]; then
  for tool in Xvfb xdpyinfo xdotool; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh run)"
  done
fi

# The station reads Settings.bin from its working folder, as in scripts/demo.sh: twelve lines, CR LF,
# code page 1251: address, auto-connect, range, end voltage, end time, its unit, chart points,
# background, grid and line colours, results file, active tab.
run="$build/idle"
rm -rf "$run"
mkdir -p "$run"
printf '%s\r\n' "$addr" "1" "0" "1.3" "1" "2" "1" "0" "8421504" "65280" "$run/results.txt" "0" |
  iconv -f UTF-8 -t CP1251 >"$run/Settings.bin"
# The results file as the station writes it: its header, then one record a minute from the start, in
# the record line's form (days fixed to 8 decimals, a blank, volts fixed to 3), the decimal point
# being the C locale's, which the station is run in.
{
  printf '%s\r\n' "Время,сут.   U,В" | iconv -f UTF-8 -t CP1251
  LC_ALL=C awk -v n="$lines" 'BEGIN {
    for (i = 1; i <= n; i++)
      printf "%.8f %.3f\r\n", i / 1440, 1.2 + exp(-i / 60)
  }'
} >"$run/results.txt"

# Everything this script starts, stopped on any exit: the station first, so it closes the link and
# saves its settings while the simulator is still there.
station_pid=
sim_pid=
kvr7_xvfb_pid=
sleep_pid=
cleanup() {
  local pid
  for pid in "$sleep_pid" "$station_pid" "$sim_pid" "$kvr7_xvfb_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# Waited for in the background, so that a TERM or an interrupt stops the run at once, not after the wait.
pause() {
  sleep "$1" &
  sleep_pid=$!
  wait "$sleep_pid"
  sleep_pid=
}

if [ "$platform" = xvfb ]; then
  kvr7_start_xvfb 1024x768x24 "$run/xvfb.log" || fail "Xvfb did not start (see $run/xvfb.log)"
  unset QT_QPA_PLATFORM
else
  export QT_QPA_PLATFORM=offscreen
fi

"$sim" --listen "$addr" --verbose 2>"$run/kvr7-sim.log" &
sim_pid=$!
sleep 0.5
kill -0 "$sim_pid" 2>/dev/null || { cat "$run/kvr7-sim.log" >&2; fail "kvr7-sim did not start"; }

# The C locale fixes the decimal point the station reads and writes.
(cd "$run" && exec env LC_ALL=C.UTF-8 "$station") >"$run/station.log" 2>&1 &
station_pid=$!

connected=
for _ in $(seq 150); do
  grep -q 'connection from' "$run/kvr7-sim.log" && { connected=1; break; }
  kill -0 "$station_pid" 2>/dev/null || fail "the station exited (see $run/station.log)"
  sleep 0.1
done
[ -n "$connected" ] || fail "the station did not connect to $addr within 15 s"
pause "$settle"

clk_tck=$(getconf CLK_TCK)
# utime + stime of a process in clock ticks; fields counted after the command name, which may hold blanks.
cpu_ticks() {
  local stat
  stat=$(cat "/proc/$1/stat") || return 1
  stat=${stat##*) }
  awk '{ print $12 + $13 }' <<<"$stat"
}
status_mb() { awk -v k="$2:" '$1 == k { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

load_start=$(loadavg)
t0=$(date +%s.%N)
station0=$(cpu_ticks "$station_pid")
sim0=$(cpu_ticks "$sim_pid")
xvfb0=0
[ -n "$kvr7_xvfb_pid" ] && xvfb0=$(cpu_ticks "$kvr7_xvfb_pid")
pause "$duration"
station1=$(cpu_ticks "$station_pid") || fail "the station exited during the measurement"
sim1=$(cpu_ticks "$sim_pid") || fail "kvr7-sim exited during the measurement"
xvfb1=0
[ -n "$kvr7_xvfb_pid" ] && xvfb1=$(cpu_ticks "$kvr7_xvfb_pid")
t1=$(date +%s.%N)
rss=$(status_mb "$station_pid" VmRSS)
hwm=$(status_mb "$station_pid" VmHWM)
load_end=$(loadavg)
# A link dropped inside the window would leave the station idler than an operator's.
dropped=$(grep -c 'connection closed\|replaces the previous' "$run/kvr7-sim.log" || true)
# One window shown: the main one. A message box (a results file refused, say) would be a second, or
# the only one while the constructor waits on it.
windows=
[ "$platform" = xvfb ] && windows=$(xdotool search --onlyvisible --pid "$station_pid" 2>/dev/null | wc -l)

percent() { awk -v d="$1" -v hz="$clk_tck" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.2f", 100 * d / hz / (t1 - t0) }'; }
echo "platform $platform"
echo "record_lines $lines"
echo "measured_seconds $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')"
echo "idle_cpu_percent $(percent $((station1 - station0)))"
echo "rss_mb $rss"
echo "hwm_mb $hwm"
echo "sim_cpu_percent $(percent $((sim1 - sim0)))"
[ -n "$kvr7_xvfb_pid" ] && echo "xvfb_cpu_percent $(percent $((xvfb1 - xvfb0)))"
echo "loadavg_start $load_start"
echo "loadavg_end $load_end"
echo "link_drops $dropped"
[ -n "$windows" ] && echo "station_windows $windows"

# The simulator's count of frames sent and answered (every one, on a sound link).
kill -TERM "$station_pid" 2>/dev/null || true
wait "$station_pid" 2>/dev/null || true
station_pid=
kill -TERM "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=
sed -n 's/^kvr7-sim: frames sent \([0-9]*\), answered \([0-9]*\);.*/sim_frames_sent \1\nsim_frames_answered \2/p' \
  "$run/kvr7-sim.log"
if [ "$dropped" != 0 ] || { [ -n "$windows" ] && [ "$windows" != 1 ]; }; then
  echo "measure-idle: the link dropped or a message box was open; the figures are not those of an idle station" >&2
  exit 1
fi
