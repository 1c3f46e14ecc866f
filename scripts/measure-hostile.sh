#!/usr/bin/env bash
# What a peer that is no instrument costs the station: four kvr7-sim floods, each against its own real
# kvr7-station (offscreen) at once, for DURATION seconds; then the simulator closes the connection and
# serves the records it holds as the instrument, which the station must take. Prints one line per
# peer: resident memory before the link (idle), its highest value, and DURATION_AFTER seconds after
# the flood; the station's processor time during the flood in % of one core; the records taken after.
#
#   scripts/measure-hostile.sh
#
# Settings, all from the environment:
#   BUILD           build folder of kvr7-sim and, unless STATION names another, kvr7-station (default
#                   build-idle at the repository's top, configured as Release when new)
#   STATION         the kvr7-station program to measure (another build's, to compare)
#   NO_BUILD        1: take the binaries as they are
#   DURATION        seconds of flood (default 600)
#   AFTER           seconds between the end of the flood and the last sample (default 20)
#   LIMIT_MB        a station whose resident memory passes this is stopped and reported (default 3072)
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build_arg=$(kvr7_folder "${BUILD:-build-idle}")
duration=${DURATION:-600}
after=${AFTER:-20}
limit_mb=${LIMIT_MB:-3072}
preload=20

fail() { echo "measure-hostile: $*" >&2; exit 1; }
for n in "$duration" "$after" "$limit_mb"; do
  [[ "$n" =~ ^[0-9]+$ ]] || fail "DURATION, AFTER and LIMIT_MB take whole numbers, not '$n'"
done
[ "$duration" -gt 0 ] || fail "DURATION must be above 0"

if [ "${NO_BUILD:-0}" != 1 ]; then
  [ -e "$build_arg/CMakeCache.txt" ] ||
    kvr7_configure "$build_arg" Release -DKVR7_TESTS=OFF
  cmake --build "$build_arg" -j2 --target kvr7-station kvr7-sim >/dev/null || fail "the build failed"
fi
build=$(cd "$build_arg" && pwd)
sim="$build/kvr7-sim"
station=${STATION:-$build/kvr7-station}
for program in "$sim" "$station"; do
  [ -x "$program" ] || fail "$program is missing"
done

# name, loopback address, flood options
peers=(
  "live-flood 127.0.4.51 --flood live:$duration"
  "zero-bytes 127.0.4.52 --flood zeros:$duration"
  "3MB/s 127.0.4.53 --flood live:$duration --flood-rate 3000000"
  "deaf-flood 127.0.4.54 --flood live:$duration --flood-deaf"
)

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }

# Settings.bin as the station reads it (twelve lines, CR LF, code page 1251): automatic connection to
# the peer, the results file in the same folder.
start_station() {
  local folder=$1 addr=$2
  printf '%s\r\n' "$addr" "1" "0" "1.3" "1" "2" "1" "0" "8421504" "65280" "$folder/results.txt" "0" |
    iconv -f UTF-8 -t CP1251 >"$folder/Settings.bin"
  printf '%s\r\n' "Время,сут.   U,В" | iconv -f UTF-8 -t CP1251 >"$folder/results.txt"
  (cd "$folder" && QT_QPA_PLATFORM=offscreen exec "$station" >"$folder/station.log" 2>&1) &
  echo $!
}

declare -A station_pid idle peak cpu_start
for entry in "${peers[@]}"; do
  read -r name addr options <<<"$entry"
  folder="$work/${name//\//-}"
  mkdir -p "$folder"
  # shellcheck disable=SC2086
  "$sim" --listen "$addr" --init 0 --noise 0 --preload "$preload" --verbose $options 2>"$folder/sim.log" &
  pids+=($!)
done
sleep 1
for entry in "${peers[@]}"; do
  read -r name addr _ <<<"$entry"
  pid=$(start_station "$work/${name//\//-}" "$addr")
  pids+=("$pid")
  station_pid[$name]=$pid
done
# The station dials some three seconds after it starts: the figure before is the idle one.
sleep 2
for entry in "${peers[@]}"; do
  read -r name _ <<<"$entry"
  idle[$name]=$(rss_kb "${station_pid[$name]}")
  peak[$name]=${idle[$name]}
  cpu_start[$name]=$(cpu_ticks "${station_pid[$name]}")
done

hz=$(getconf CLK_TCK)
started=$(date +%s)
declare -A cpu_end stopped
while [ $(($(date +%s) - started)) -lt "$duration" ]; do
  sleep 2
  for entry in "${peers[@]}"; do
    read -r name _ <<<"$entry"
    pid=${station_pid[$name]}
    [ -n "${stopped[$name]:-}" ] && continue
    rss=$(rss_kb "$pid")
    [ "$rss" -gt "${peak[$name]}" ] && peak[$name]=$rss
    if [ "$rss" -gt $((limit_mb * 1024)) ]; then
      stopped[$name]="stopped at $(($(date +%s) - started)) s above $limit_mb MiB"
      cpu_end[$name]=$(cpu_ticks "$pid")
      kill "$pid" 2>/dev/null || true
    fi
  done
done
flood_wall=$(($(date +%s) - started))
for entry in "${peers[@]}"; do
  read -r name _ <<<"$entry"
  [ -n "${cpu_end[$name]:-}" ] || cpu_end[$name]=$(cpu_ticks "${station_pid[$name]}")
done
sleep "$after"

printf '%-11s %9s %9s %9s %9s %8s  %s\n' peer idle_MiB peak_MiB after_MiB cpu_% records note
for entry in "${peers[@]}"; do
  read -r name _ <<<"$entry"
  folder="$work/${name//\//-}"
  pid=${station_pid[$name]}
  records=$(($(wc -l <"$folder/results.txt") - 1))
  now=$(rss_kb "$pid")
  cpu=$(awk -v t=$((cpu_end[$name] - cpu_start[$name])) -v hz="$hz" -v w="$flood_wall" \
    'BEGIN {printf "%.2f", 100 * t / hz / w}')
  printf '%-11s %9.1f %9.1f %9.1f %9s %8s  %s\n' "$name" "$(mib "${idle[$name]}")" "$(mib "${peak[$name]}")" \
    "$(mib "$now")" "$cpu" "$records/$preload" "${stopped[$name]:-}"
done
echo "flood ${flood_wall} s; load average $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
