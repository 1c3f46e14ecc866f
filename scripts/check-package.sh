#!/usr/bin/env bash
# Checks the station's Debian package as an operator's machine gets it: the desktop entry, the metadata and
# the manual pages it holds are valid; it installs with apt-get; the installed programs run (kvr7-sim
# --help, and the station offscreen for a few seconds, taking three stored readings from the simulator on
# 127.0.5.1); it is purged again, leaving the machine as it was. A copy installed by an earlier run is
# purged first.
#
#   scripts/check-package.sh DEB      (as root; scripts/package.sh makes DEB)
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
[ $# -eq 1 ] && [ -f "$1" ] || { echo "usage: check-package.sh DEB" >&2; exit 2; }
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
address=127.0.5.1
work=$(mktemp -d)
sim_pid=
station_pid=
fail() { echo "check-package: $*" >&2; exit 1; }
purge() { if dpkg-query -W -f='${Status}' kvr7-station 2>/dev/null | grep -q 'ok installed'; then
  kvr7_apt_get purge -y -q kvr7-station >/dev/null; fi; }
cleanup() {
  for pid in $station_pid $sim_pid; do kill -KILL "$pid" 2>/dev/null || true; done
  purge
  rm -rf "$work"
}
trap cleanup EXIT

echo "check-package: contents of $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{print $6}'
mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
share="$work/unpacked/usr/share"
desktop-file-validate "$share"/applications/*.desktop
appstreamcli validate --no-net --pedantic "$share"/metainfo/*.metainfo.xml
for page in "$share"/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

purge
kvr7_apt_get install -y -q "$deb" >/dev/null
[ "$(command -v kvr7-station)" = /usr/bin/kvr7-station ] || fail "kvr7-station is not in /usr/bin"
help=$(/usr/bin/kvr7-sim --help)
[[ $help == *--listen* ]] || fail "kvr7-sim --help says nothing of --listen"
/usr/bin/kvr7-station --version
/usr/bin/kvr7-report --version
/usr/bin/kvr7-lab --version

# The station in a working folder of its own, dialling the simulator by itself, with a results file.
results="$work/station/results.txt"
mkdir "$work/station"
printf '%s\r\n' "$address" 1 0 1.3 1 2 1 0 8421504 65280 "$results" 0 >"$work/station/Settings.bin"
printf '%s\r\n' "Время,сут.   U,В" | iconv -f UTF-8 -t CP1251 >"$results"
/usr/bin/kvr7-sim --listen "$address" --preload 3 --noise 0 --init 0 --verbose 2>"$work/sim.log" &
sim_pid=$!
sleep 0.5
kill -0 "$sim_pid" 2>/dev/null || fail "kvr7-sim did not start: $(cat "$work/sim.log")"
(cd "$work" && QT_QPA_PLATFORM=offscreen exec /usr/bin/kvr7-station --folder "$work/station") \
  >"$work/station.log" 2>&1 &
station_pid=$!
for _ in $(seq 150); do
  [ "$(grep -c $'\r$' "$results")" -ge 4 ] && break
  kill -0 "$station_pid" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$station_pid"
status=0
wait "$station_pid" || status=$?
station_pid=
kill -TERM "$sim_pid"
wait "$sim_pid" || true
sim_pid=
grep -q "connection from" "$work/sim.log" || fail "the station did not connect: $(cat "$work/sim.log")"
[ "$status" -eq 0 ] || fail "the station ended with $status: $(cat "$work/station.log")"
lines=$(grep -c $'\r$' "$results")
[ "$lines" -eq 4 ] || fail "the results file holds $lines lines, not the header and 3 readings"
echo "check-package: the installed station took 3 readings: $(tail -n 1 "$work/sim.log")"
# The report of that file, with no display.
report=$(env -u DISPLAY /usr/bin/kvr7-report --json "$results") || fail "kvr7-report failed on the station's file"
[[ $report == *'"readings": 3'* ]] || fail "kvr7-report did not find the 3 readings: $report"
# The station left its state in its folder, closed; the overview starts on it offscreen and ends on SIGTERM.
grep -q '"closed": true' "$work/station/kvr7-state.json" || fail "the station left no closed state file"
XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen timeout -s TERM 3 /usr/bin/kvr7-lab "$work/station" \
  >"$work/lab.log" 2>&1 || [ $? -eq 124 ] || fail "kvr7-lab failed: $(cat "$work/lab.log")"
grep -qx "$work/station" "$work/config/kvr7-lab/folders.txt" || fail "kvr7-lab did not remember its folder"

purge
[ ! -e /usr/bin/kvr7-station ] && [ ! -e /usr/bin/kvr7-lab ] && [ ! -e /usr/share/applications/ru.kvr7.station.desktop ] ||
  fail "files are left after the purge"
echo "check-package: installed, ran and purged $(basename "$deb")"
