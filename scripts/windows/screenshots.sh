#!/usr/bin/env bash
# Screenshots of the Windows station as the zip runs it under Wine, Russian regional settings, the windows
# platform on a virtual screen: the simulator (from the zip too) uploads readings, the station takes them,
# and each tab is shot. The pictures of docs/screenshots/windows-*.png come from here.
#
#   scripts/windows/screenshots.sh ZIP [OUT]     (default OUT: build-windows/shots; scripts/windows.sh makes ZIP)
#
# KVR7_DISPLAYS="150 151 ..." gives the X display numbers it may use (the first free one is taken).
set -euo pipefail
[ $# -ge 1 ] && [ -f "$1" ] || { echo "usage: screenshots.sh ZIP [OUT]" >&2; exit 2; }
zip=$(readlink -f "$1")
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$(readlink -m "${2:-$repo/build-windows/shots}")
address=127.0.5.3
work=$(mktemp -d)
xvfb= sim_pid= station_pid=
# A prefix of its own: Wine draws a program's windows on the display its prefix's desktop was started
# with, and the shared prefix's desktop may be one without a screen (started by tests, offscreen).
export KVR7_WINEPREFIX=$work/prefix
# shellcheck source=../windows-env.sh
. "$repo/scripts/windows-env.sh"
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

display=""
for n in ${KVR7_DISPLAYS:-$(seq 150 159)}; do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { display=$n; break; }
done
[ -n "$display" ] || { echo "screenshots: no free X display" >&2; exit 1; }
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
kvr7_wine_init
# A Russian PC: the code page 1251, a comma for the decimal separator (Wine takes them from the locale
# variables; the locale itself need not exist on this machine).
wine() { LC_ALL=ru_RU.UTF-8 "$KVR7_WINE" "$@"; }

station=$WINEPREFIX/drive_c/kvr7-demo
mkdir -p "$station"
station_win='C:\kvr7-demo'
# Settings.bin holds its numbers as the regional settings write them: a comma here.
printf '%s\r\n' "$address" 1 0 1,3 1 2 1 0 8421504 65280 "$station_win\\results.txt" 0 >"$station/Settings.bin"
printf '%s\r\n' "Время,сут.   U,В" | iconv -f UTF-8 -t CP1251 >"$station/results.txt"
wine "$folder/kvr7-sim.exe" --listen "$address" --speed 600 --meas-period 60 --preload 40 \
  2>"$work/sim.log" &
sim_pid=$!
# DirectWrite draws the text: under Wine, Qt's default GDI engine leaves out the capital Latin I of
# Liberation Sans ("IP прибора:" comes out as " P прибора:"), which DirectWrite and FreeType draw.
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
sleep 12
eval "$(xdotool getwindowgeometry --shell "$window")"
shot() { import -display "$DISPLAY" -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/$1.png"; }
tab() { xdotool mousemove --window "$window" "$1" 13 click 1; sleep 1.5; }
shot windows-control
tab 122
shot windows-chart
tab 197
shot windows-settings
cp "$station/kvr7-journal.txt" "$out/windows-journal.txt"
echo "screenshots: $out/windows-control.png $out/windows-chart.png $out/windows-settings.png"
