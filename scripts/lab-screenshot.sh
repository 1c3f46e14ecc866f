#!/usr/bin/env bash
# The picture of kvr7-lab in docs/screenshots/lab-overview.png: eight stations in different states
# (tests/e2e/labdemo.cpp sets them up against eight simulators), the overview on a virtual X screen.
#
#   scripts/lab-screenshot.sh [OUT.png]      default docs/screenshots/lab-overview.png
#
# BUILD names the build folder (default build-test, as ./test.sh leaves it).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=$(kvr7_folder "${BUILD:-$kvr7_test_build}")
out=${1:-$kvr7_root/docs/screenshots/lab-overview.png}
fail() { echo "lab-screenshot: $*" >&2; exit 1; }
for tool in Xvfb xdotool import; do command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh bench)"; done
cmake --build "$build" --target lab_demo kvr7-lab >/dev/null

work=$(mktemp -d)
demo_pid=
kvr7_xvfb_pid=
lab_pid=
cleanup() {
  for pid in $lab_pid $demo_pid $kvr7_xvfb_pid; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tests/e2e/lab_demo" "$work/lab" >"$work/demo.log" 2>&1 &
demo_pid=$!
for _ in $(seq 120); do grep -q '^ready' "$work/demo.log" && break; kill -0 "$demo_pid" || fail "$(cat "$work/demo.log")"; sleep 0.5; done
grep -q '^ready' "$work/demo.log" || fail "the stations did not get ready"

kvr7_start_xvfb 1400x600x24 || fail "no virtual screen"
unset QT_QPA_PLATFORM
XDG_CONFIG_HOME="$work/config" LC_ALL=C.UTF-8 "$build/kvr7-lab" "$work/lab" >"$work/lab.log" 2>&1 &
lab_pid=$!
window=$(xdotool search --sync --onlyvisible --name "KvR7" | head -n 1)
# The rows fill in, the folders that hang show their sign.
sleep 6
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
echo "lab-screenshot: $out"
