#!/usr/bin/env bash
# Screenshots of the Windows station as the zip runs it under Wine, Russian regional settings, the windows
# platform on a virtual screen: the station connects to the simulator (from the zip too), the results file is
# chosen with "Файл..." and a test started with "Начать" as the operator does it, and once 40 readings are in
# the file each tab is shot.
# The station is then closed as Windows closes a program (taskkill without /F) and must still name its
# results file in the settings it writes. The pictures of docs/screenshots/windows-*.png come from here.
#
#   scripts/windows/screenshots.sh ZIP [OUT]     (default OUT: build-windows/shots; scripts/windows.sh makes ZIP)
#
# KVR7_DISPLAYS="150 151 ..." gives the X display numbers it may use (the first free one is taken; see
# scripts/lib.sh),
# KVR7_ADDRESS the loopback address of the simulator (default 127.0.5.3).
set -euo pipefail
[ $# -ge 1 ] && [ -f "$1" ] || { echo "usage: screenshots.sh ZIP [OUT]" >&2; exit 2; }
zip=$(readlink -f "$1")
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$(readlink -m "${2:-$repo/build-windows/shots}")
address=${KVR7_ADDRESS:-127.0.5.3}
work=$(mktemp -d)
xvfb='' sim_pid='' station_pid=''
# A prefix of its own: Wine draws a program's windows on the display its prefix's desktop was started
# with, and the shared prefix's desktop may be one without a screen (started by tests, offscreen).
export KVR7_WINEPREFIX=$work/prefix
# shellcheck source=../windows-env.sh
. "$repo/scripts/windows-env.sh"
. "$repo/scripts/lib.sh"
# What the zip holds is all the programs get.
unset WINEPATH WINEQT_QPA_FONTDIR
cleanup() {
  for pid in $station_pid $sim_pid; do kill -KILL "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out"
(cd "$work" && unzip -q "$zip")
folder=$(echo "$work"/kvr7-station-*-win64)

kvr7_start_xvfb 1024x768x24 || { echo "screenshots: no free X display" >&2; exit 1; }
xvfb=$kvr7_xvfb_pid
kvr7_wine_init
# A Russian PC: the code page 1251, a comma for the decimal separator (Wine takes them from the locale
# variables; the locale itself need not exist on this machine).
wine() { LC_ALL=ru_RU.UTF-8 "$KVR7_WINE" "$@"; }

station=$WINEPREFIX/drive_c/kvr7-demo
mkdir -p "$station"
station_win='C:\kvr7-demo'
# Settings.bin holds its numbers as the regional settings write them: a comma here. A task of 2 hours, no
# results file yet.
printf '%s\r\n' "$address" 1 0 1,3 2 2 1 0 8421504 65280 "" 0 >"$station/Settings.bin"
# A test, not readings left from an earlier one: an idle instrument that holds no records makes the station
# let go of a results file it has not just been given ("Файл не выбран!"), on Windows as on Linux.
wine "$folder/kvr7-sim.exe" --listen "$address" --speed 150 --meas-period 60 2>"$work/sim.log" &
sim_pid=$!
# DirectWrite draws the text: under Wine, Qt's default GDI engine leaves out the capital Latin I of
# Liberation Sans at 11 pixels ("IP прибора:" comes out as " P прибора:"): Wine's GDI draws it outside the
# glyph box it reports (scripts/windows/glyph-box.cpp shows it), a fault of Wine, not of the font.
WINEQT_QPA_PLATFORM=windows:fontengine=directwrite wine "$folder/kvr7-station.exe" --folder "$station_win" >"$work/station.log" 2>&1 &
station_pid=$!
window=""
for _ in $(seq 100); do
  # The main window by its program and size: xdotool's name patterns do not match Cyrillic titles.
  window=$(for w in $(xdotool search --onlyvisible --class kvr7-station.exe 2>/dev/null); do
             eval "$(xdotool getwindowgeometry --shell "$w")"
             [ "$WIDTH" -gt 600 ] && echo "$w"
           done | head -n 1)
  [ -n "$window" ] && break
  sleep 0.3
done
[ -n "$window" ] || { echo "screenshots: no station window: $(cat "$work/station.log")" >&2; exit 1; }
journal=$station/kvr7-journal.txt
for _ in $(seq 100); do
  grep -q 'Связь с прибором .* установлена' "$journal" 2>/dev/null && break
  sleep 0.3
done
grep -q 'Связь с прибором .* установлена' "$journal" || { echo "screenshots: the station did not connect" >&2; exit 1; }
sleep 2
# Positions inside the window (613 x 599) as scripts/headless-demo.sh has them: "Файл...", then "Начать".
# Wine takes a few seconds to show the first dialog, and the choice to come back: each step waits for the
# one before.
xdotool mousemove --window "$window" 65 264 click 1
dialog=""
for _ in $(seq 100); do
  dialog=$(xdotool search --onlyvisible --class kvr7-station.exe 2>/dev/null | grep -vx "$window" | head -n 1 || true)
  [ -n "$dialog" ] && break
  sleep 0.3
done
[ -n "$dialog" ] || { echo "screenshots: no file dialog after \"Файл...\"" >&2; exit 1; }
sleep 1
xdotool type --delay 20 "$station_win\\results.txt"
xdotool key Return
for _ in $(seq 100); do
  grep -q 'Выбран файл результатов' "$journal" && break
  sleep 0.3
done
sleep 1
xdotool mousemove --window "$window" 65 184 click 1
for _ in $(seq 200); do
  [ "$(grep -c $'\r$' "$station/results.txt")" -ge 41 ] && break
  sleep 0.3
done
[ "$(grep -c $'\r$' "$station/results.txt")" -ge 41 ] ||
  { echo "screenshots: no test readings after \"Начать\": $(tail -n 3 "$journal")" >&2; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
shot() { import -display "$DISPLAY" -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/$1.png"; }
tab() { xdotool mousemove --window "$window" "$1" 13 click 1; sleep 1.5; }
shot windows-control
tab 122
shot windows-chart
tab 197
shot windows-settings
# The label under "Данные саморазряда:" showed the results file in the pictures only if the station still
# names it when it closes: nothing but the operator chooses a file again once it was let go.
"$KVR7_WINE" taskkill /IM kvr7-station.exe >/dev/null
for _ in $(seq 200); do kill -0 "$station_pid" 2>/dev/null || break; sleep 0.1; done
station_pid=
named=$(sed -n 11p "$station/Settings.bin" | tr -d '\r')
[ "$named" = "$station_win\\results.txt" ] ||
  { echo "screenshots: the station let go of its results file during the shots (settings: \"$named\")" >&2; exit 1; }
cp "$journal" "$out/windows-journal.txt"
echo "screenshots: $out/windows-control.png $out/windows-chart.png $out/windows-settings.png"
