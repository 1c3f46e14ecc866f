#!/usr/bin/env bash
# The demo on a machine without a display: runs the simulator and the station on a virtual screen for
# about 30 s, chooses a results file, starts a test, saves the chart as a picture, and keeps screenshots
# of the three tabs, taken while the test runs, with the results file and the picture in BUILD/demo-shots/.
#
#   scripts/headless-demo.sh [BUILD]      (default: build)
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=$(cd "${1:-$kvr7_root/build}" && pwd)
out="$build/demo-shots"
rm -rf "$out" "$build/demo"
mkdir -p "$out"

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "headless-demo: $tool is missing (scripts/install-deps.sh run)" >&2; exit 1; }
done
demo=
kvr7_xvfb_pid=
cleanup() {
  [ -n "$demo" ] && kill -TERM "$demo" 2>/dev/null && wait "$demo" 2>/dev/null || true
  [ -z "$kvr7_xvfb_pid" ] || kill "$kvr7_xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
kvr7_start_xvfb 1024x768x24 || exit 1

# 60 times real time, a reading every 10 s of instrument time: the demo's one-hour test runs for a minute, so
# the screenshots some 20 s after the start show it running, with about 120 readings in the list.
"$kvr7_root/scripts/demo.sh" "$build" --speed 60 --meas-period 10 --tau 3000 >"$out/demo.log" 2>&1 &
demo=$!
window=$(xdotool search --sync --onlyvisible --name "KvR7" | head -n 1)
sleep 4
eval "$(xdotool getwindowgeometry --shell "$window")"

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.7; }
# A file dialog opened by the click before: typed into only once it is there (a loaded machine is slow).
windows() { xdotool search --onlyvisible --name . 2>/dev/null | wc -l; }
await_dialog() {
  for _ in $(seq 100); do [ "$(windows)" -gt "$1" ] && break; sleep 0.1; done
  sleep 0.5
}
shot() { import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/$1.png"; }
# Positions inside the window (613 x 599): the tab headers, "Файл...", "Начать", "Сохранить как картинку...".
before=$(windows)
click 65 264
await_dialog "$before"
xdotool type --delay 20 "$build/demo/results.txt"; xdotool key Return; sleep 1
click 65 184
sleep 20
shot tab-control
click 122 13
shot tab-chart
before=$(windows)
click 515 507
await_dialog "$before"
xdotool type --delay 20 "$out/chart"; xdotool key Return; sleep 1
click 198 13
shot tab-settings

kill -TERM "$demo" 2>/dev/null || true
wait "$demo" 2>/dev/null || true
demo=
cp "$build/demo/results.txt" "$out/results.txt" 2>/dev/null || true
echo "headless-demo: screenshots, results file and chart picture in $out"
ls -1 "$out"
