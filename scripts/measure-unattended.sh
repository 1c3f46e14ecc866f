#!/usr/bin/env bash
# A station left alone meets a results file it cannot write, with nobody to press OK: how fast station and
# instrument answer each other while the readings wait, and how soon the readings arrive once the fault is
# cleared. Runs the station program offscreen (its message boxes are never answered) against the simulator
# with 2000 stored readings and a read-only results file; after 5 s the file is made writable again.
#
#   scripts/measure-unattended.sh [STATION [SIM]]     (default: build/kvr7-station, build/kvr7-sim)
set -euo pipefail
cd "$(dirname "$0")/.."
station=$(realpath "${1:-build/kvr7-station}")
sim=$(realpath "${2:-build/kvr7-sim}")
address=127.0.9.1
readings=2000
work=$(mktemp -d)
trap 'kill $station_pid $sim_pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

printf '\xc2\xf0\xe5\xec\xff,\xf1\xf3\xf2.   U,\xc2\r\n' > "$work/results.txt"
chmod 444 "$work/results.txt"
printf '%s\r\n1\r\n0\r\n1\r\n1\r\n2\r\n0\r\n0\r\n8421504\r\n65280\r\n%s\r\n0\r\n' "$address" "$work/results.txt" \
  > "$work/Settings.bin"
"$sim" --listen "$address" --eeprom "$readings" --preload "$readings" --noise 0 --init 0 --log-commands "$work/commands.log" \
  --verbose 2> "$work/sim.log" &
sim_pid=$!
sleep 1
(cd "$work" && QT_QPA_PLATFORM=offscreen exec "$station" > "$work/station.log" 2>&1) &
station_pid=$!

frames() { echo $(( $(stat -c %s "$work/commands.log" 2>/dev/null || echo 0) / 192 )); }
data_lines() { echo $(( $(tr -cd '\n' < "$work/results.txt" | wc -c) - 1 )); }

sleep 5
before=$(frames)
sleep 5
rate=$(( ($(frames) - before) / 5 ))
echo "while the readings wait: $rate command frames a second"

chmod 644 "$work/results.txt"
start=$(date +%s%N)
first="" arrived=""
while [ $(( ($(date +%s%N) - start) / 1000000 )) -lt 40000 ]; do
  lines=$(data_lines)
  [ -z "$first" ] && [ "$lines" -gt 0 ] && first=$(( ($(date +%s%N) - start) / 1000000 ))
  if [ "$lines" -ge "$readings" ]; then
    arrived=$(( ($(date +%s%N) - start) / 1000000 ))
    break
  fi
  sleep 0.05
done
if [ -n "$arrived" ]; then
  echo "first reading in the file $first ms, all $readings $arrived ms after the fault was cleared, nobody clicking"
else
  echo "after 40 s: $(data_lines) of $readings readings in the file, $(( readings - $(data_lines) )) still in the instrument"
fi
kill -TERM "$station_pid" 2>/dev/null || true
wait "$station_pid" 2>/dev/null || true
kill -TERM "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
echo "simulator: $(grep -c 'connection from' "$work/sim.log" || true) connections"
