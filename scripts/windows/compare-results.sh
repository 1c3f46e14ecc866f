#!/usr/bin/env bash
# The same upload taken by the Linux station and by the Windows station under Wine, each from its own
# platform's simulator: the two results files must be byte for byte the same.
#   scripts/windows/compare-results.sh [RECORDS]       (200 unless given)
# Uses build-test/ (./test.sh) and build-windows/ (scripts/windows/test.sh); KVR7_LINUX_BUILD and
# KVR7_WINDOWS_BUILD name others.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/windows-env.sh
. scripts/lib.sh
kvr7_wine_init
records=${1:-200}
linux=$(readlink -f "${KVR7_LINUX_BUILD:-$kvr7_test_build}")
windows=$(readlink -f "${KVR7_WINDOWS_BUILD:-build-windows}")
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

# take PLATFORM ADDRESS: the simulator with RECORDS stored readings and a station that takes them all.
take() {
  local platform=$1 address=$2 folder=$work/$1 results sim station
  mkdir -p "$folder"
  results=$folder/results.txt
  local named=$results
  [ "$platform" = windows ] && named=$(kvr7_winpath "$results")
  printf '%s\r\n' "$address" 1 0 1.3 1 2 1 0 8421504 65280 "$named" 0 >"$folder/Settings.bin"
  printf '%s\r\n' "Время,сут.   U,В" | iconv -f UTF-8 -t CP1251 >"$results"
  local simargs=(--listen "$address" --preload "$records" --eeprom "$records" --noise 0 --init 0)
  if [ "$platform" = linux ]; then
    "$linux/kvr7-sim" "${simargs[@]}" 2>"$folder/sim.log" &
  else
    "$KVR7_WINE" "$windows/kvr7-sim.exe" "${simargs[@]}" 2>"$folder/sim.log" &
  fi
  sim=$!
  pids+=("$sim")
  sleep 2
  if [ "$platform" = linux ]; then
    (cd "$folder" && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 exec "$linux/kvr7-station" --folder "$folder") \
      >"$folder/station.log" 2>&1 &
  else
    (cd "$folder" && WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR=$QT_QPA_FONTDIR \
      exec "$KVR7_WINE" "$windows/kvr7-station.exe" --folder "$(kvr7_winpath "$folder")") >"$folder/station.log" 2>&1 &
  fi
  station=$!
  pids+=("$station")
  for _ in $(seq 1200); do
    [ "$(grep -c $'\r$' "$results")" -gt "$records" ] && break
    sleep 0.1
  done
  kill "$station" "$sim" 2>/dev/null || true
  wait "$station" "$sim" 2>/dev/null || true
  echo "$platform: $(($(grep -c $'\r$' "$results") - 1)) readings, sha256 $(sha256sum <"$results" | cut -c1-16)"
}

take linux 127.0.0.181
take windows 127.0.0.182
if cmp "$work/linux/results.txt" "$work/windows/results.txt"; then
  echo "compare-results: the two results files are the same, $(wc -c <"$work/linux/results.txt") bytes"
else
  echo "compare-results: the results files differ" >&2
  exit 1
fi
