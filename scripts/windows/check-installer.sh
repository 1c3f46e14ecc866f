#!/usr/bin/env bash
# Checks the station's Windows installer as a laboratory's PC gets it, under Wine in a prefix of its own that
# is made for the check and removed after it (so neither the build's Wine prefix, nor WINEPATH, nor the
# build machine's fonts setting can stand in for a missing file):
#   - a silent install into Program Files, with the Start menu entry starting the station in the user's
#     folder;
#   - the installed programs run from there: kvr7-station.exe --version, kvr7-sim.exe --help,
#     kvr7-report.exe --version, kvr7-lab.exe --version;
#   - the installed simulator serves three stored readings on 127.0.5.2, the installed station (the windows
#     platform, on a virtual screen) dials it by itself and takes them into its results file, and
#     kvr7-report reads that file;
#   - the station is then asked to close as Windows asks a program (taskkill without /F: WM_CLOSE to its
#     windows) and must end with exit code 0, its settings written and the journal closed;
#   - a silent uninstall leaves no installation folder, no Start menu entry and no registry key behind.
#
#   scripts/windows/check-installer.sh INSTALLER      (scripts/windows.sh makes INSTALLER)
#
# KVR7_DISPLAYS="150 151 ..." gives the X display numbers it may use (the first free one is taken; see
# scripts/lib.sh),
# KVR7_ADDRESS the loopback address of the simulator (default 127.0.5.2).
set -euo pipefail
[ $# -eq 1 ] && [ -f "$1" ] || { echo "usage: check-installer.sh INSTALLER" >&2; exit 2; }
started=$(date +%s)
installer=$(readlink -f "$1")
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
version=$(sed -nE 's/^project\(kvr7_station VERSION ([0-9.]+).*/\1/p' "$repo/CMakeLists.txt")
address=${KVR7_ADDRESS:-127.0.5.2}
work=$(mktemp -d)
sim_pid='' station_pid='' xvfb=''

say() { printf 'check-installer: %s\n' "$*"; }
fail() { printf 'check-installer: %s\n' "$*" >&2; exit 1; }

export KVR7_WINEPREFIX=$work/prefix
# shellcheck source=../windows-env.sh
. "$repo/scripts/windows-env.sh"
. "$repo/scripts/lib.sh"
# The installed programs find their DLLs, plugins, translations and fonts in their own folder, or not at all.
# (Wine hands a unix variable QT_X to a Windows program only when it is given as WINEQT_X.)
unset WINEPATH WINEQT_QPA_FONTDIR WINEQT_PLUGIN_PATH WINEQT_QPA_PLATFORM_PLUGIN_PATH
cleanup() {
  for pid in $station_pid $sim_pid; do kill -KILL "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
wine() { "$KVR7_WINE" "$@"; }

# A screen for the windows platform: the installed platform plugin is checked too, and a close request
# from another program reaches a program through its windows.
kvr7_start_xvfb 1024x768x24 || fail "no free X display"
xvfb=$kvr7_xvfb_pid

kvr7_wine_init
drive_c=$WINEPREFIX/drive_c
folder="$drive_c/Program Files/KvR7 station"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Станция KvR7"
registry_left() { grep -il 'kvr7' "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" || true; }
# Every file and folder of the prefix's drive, but Wine's own system folder and the temporary folders, which
# Wine itself writes to as programs run.
drive_files() {
  (cd "$drive_c" && find . -path ./windows -prune -o -path '*/Temp' -prune -o -print | sort)
}

# ------------------------------------------------------------------------------------------------ install
drive_files >"$work/before.txt"
wine "$installer" /S
# The installer may hand work on to other processes of the prefix: wait for all of them.
wineserver -w
[ -f "$folder/kvr7-station.exe" ] || fail "nothing installed in $folder"
say "installed $(find "$folder" -type f | wc -l) files, $(du -sk "$folder" | cut -f1) KiB in C:\\Program Files\\KvR7 station"
[ -f "$menu/Станция KvR7.lnk" ] || fail "no Start menu entry in $menu: $(ls "$menu" 2>&1)"
# A shortcut keeps its arguments in UTF-16.
strings -el "$menu/Станция KvR7.lnk" | grep -qx -- '--user-folder' ||
  fail "the Start menu entry does not start the station with --user-folder"
[ -f "$menu/Лаборатория KvR7.lnk" ] || fail "no Start menu entry of the overview in $menu: $(ls "$menu" 2>&1)"

# ------------------------------------------------------------------------------ the installed programs run
out=$(wine "$folder/kvr7-station.exe" --version 2>&1) || fail "kvr7-station.exe --version failed: $out"
[[ $out == *"kvr7-station $version"* ]] || fail "kvr7-station.exe --version said: $out"
out=$(wine "$folder/kvr7-sim.exe" --help 2>&1) || fail "kvr7-sim.exe --help failed: $out"
[[ $out == *--listen* ]] || fail "kvr7-sim.exe --help says nothing of --listen: $out"
out=$(wine "$folder/kvr7-report.exe" --version 2>&1) || fail "kvr7-report.exe --version failed: $out"
[[ $out == *"$version"* ]] || fail "kvr7-report.exe --version said: $out"
out=$(wine "$folder/kvr7-lab.exe" --version 2>&1) || fail "kvr7-lab.exe --version failed: $out"
[[ $out == *"kvr7-lab $version"* ]] || fail "kvr7-lab.exe --version said: $out"
say "kvr7-station.exe --version, kvr7-sim.exe --help, kvr7-report.exe and kvr7-lab.exe --version run from the installed folder"

# The station in a working folder of its own, dialling the simulator by itself, with a results file.
station=$drive_c/kvr7-check
station_win='C:\kvr7-check'
results=$station/results.txt
mkdir -p "$station"
printf '%s\r\n' "$address" 1 0 1.3 1 2 1 0 8421504 65280 "$station_win\\results.txt" 0 >"$station/Settings.bin"
printf '%s\r\n' "Время,сут.   U,В" | iconv -f UTF-8 -t CP1251 >"$results"
wine "$folder/kvr7-sim.exe" --listen "$address" --preload 3 --noise 0 --init 0 --verbose 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do
  grep -q 'listening' "$work/sim.log" 2>/dev/null && break
  kill -0 "$sim_pid" 2>/dev/null || fail "kvr7-sim.exe did not start: $(cat "$work/sim.log")"
  sleep 0.1
done
wine "$folder/kvr7-station.exe" --folder "$station_win" >"$work/station.log" 2>&1 &
station_pid=$!
for _ in $(seq 300); do
  [ "$(grep -c $'\r$' "$results")" -ge 4 ] && break
  kill -0 "$station_pid" 2>/dev/null || fail "the station ended early: $(cat "$work/station.log")"
  sleep 0.1
done
lines=$(grep -c $'\r$' "$results")
grep -q "connection from" "$work/sim.log" || fail "the station did not connect: $(cat "$work/sim.log")"
[ "$lines" -eq 4 ] || fail "the results file holds $lines lines, not the header and 3 readings: $(cat "$work/station.log")"
say "the installed station took 3 readings from the installed simulator"

# Closed as Windows closes a program (WM_CLOSE to its windows, as Task Manager's "End task" and taskkill
# without /F send it): it writes its settings, closes its journal and ends with 0. Under Wine a program
# ended by force returns 0 as well, so the settings (an old time on Settings.bin shows the write) and the
# journal are what prove the orderly close.
touch -d '2000-01-01' "$station/Settings.bin"
out=$(wine taskkill /IM kvr7-station.exe 2>&1) || fail "taskkill: $out"
status=
for _ in $(seq 200); do
  kill -0 "$station_pid" 2>/dev/null || { status=0; wait "$station_pid" || status=$?; break; }
  sleep 0.1
done
[ -n "$status" ] || fail "the station did not end within 20 s of the close request: $(cat "$work/station.log")"
station_pid=
[ "$status" -eq 0 ] || fail "the station ended with $status after the close request: $(cat "$work/station.log")"
[ "$(stat -c %Y "$station/Settings.bin")" -ge "$started" ] || fail "the station did not write its settings on closing"
[ "$(head -n 1 "$station/Settings.bin")" = "$address"$'\r' ] && [ "$(grep -c $'\r$' "$station/Settings.bin")" -eq 12 ] ||
  fail "Settings.bin as the closing station wrote it: $(cat -A "$station/Settings.bin")"
[[ $(tail -n 1 "$station/kvr7-journal.txt") == *"Станция закрыта"* ]] ||
  fail "the journal does not end with the station's close: $(tail -n 3 "$station/kvr7-journal.txt")"
kill -KILL "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=
wineserver -k 2>/dev/null || true
say "the station closed on a close request: exit code 0, settings written, journal closed"
report=$(wine "$folder/kvr7-report.exe" --json "$station_win\\results.txt" 2>&1) ||
  fail "kvr7-report.exe failed on the station's file: $report"
[[ $report == *'"readings": 3'* ]] || fail "kvr7-report.exe did not find the 3 readings: $report"

# ---------------------------------------------------------------------------------------------- uninstall
# Without _?= the uninstaller copies itself away first, so that it can remove itself and the folder too.
wine "$folder/Uninstall.exe" /S
wineserver -w
[ ! -e "$folder" ] || fail "left in the installation folder: $(cd "$folder" && find . | head -n 20)"
[ ! -e "$menu" ] || fail "left in the Start menu: $(ls "$menu")"
[ -z "$(registry_left)" ] || fail "registry keys left: $(grep -i -B1 -A1 kvr7 "$WINEPREFIX"/*.reg | head -n 20)"
# Nothing else of the installer's either; the check's own working folder (the operator's files) stays.
left=$(drive_files | comm -13 "$work/before.txt" - | grep -v '^\./kvr7-check' || true)
[ -z "$left" ] || fail "left on drive C: after uninstalling: $(head -n 20 <<<"$left")"
say "uninstalled: no folder, no Start menu entry, no registry key, no other file left"
s=$(( $(date +%s) - started ))
say "$(basename "$installer") passed in $((s / 60)) min $((s % 60)) s"
