#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and prints one table of the station's figures at 10^4,
# 10^5 and 10^6 results lines beside their goals, with a description of the machine. Takes some five
# minutes after the build, most of it the three idle minutes.
#   scripts/bench.sh                    every figure
#   IDLE_SECONDS=20 scripts/bench.sh    shorter idle runs (the goal is stated for 60 s)
#   SKIP_IDLE=1 scripts/bench.sh        without the idle runs (no memory or idle processor figures)
#   LINE_COUNTS="10000 100000" ...      other list lengths; the goals are judged at the last one
# Wall time is what the operator waits for and what the goals are judged on; processor time is given
# beside it where it tells something, since it stays fair when other work shares the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
scripts/install-deps.sh bench >/dev/null
build="build-bench"
read -ra counts <<<"${LINE_COUNTS:-10000 100000 1000000}"
last=${counts[${#counts[@]} - 1]}

fail() { echo "bench: $*" >&2; exit 1; }
log=$(mktemp)
kvr7_configure "$build" Release -DKVR7_BENCH=ON -DKVR7_TESTS=OFF 2>"$log" ||
  { cat "$log" >&2; fail "configuring $build failed"; }
cmake --build "$build" -j2 --target bench_results bench_chart bench_link bench_status bench_startup kvr7-station \
  kvr7-sim >"$log" 2>&1 || { tail -n 40 "$log" >&2; fail "the build failed"; }
rm -f "$log"

# Every file the figures write lives on the disk of the build folder, which is where a station's results
# file would be: a memory file system (/tmp on some systems) would make every flush free.
work=$(mktemp -d "$PWD/$build/bench-XXXXXX")
export TMPDIR=$work
disk=$(df -T "$work" | awk 'NR == 2 { print $2 }')
[ "$disk" != tmpfs ] || fail "$work is on tmpfs; the flush to the disk would not be measured"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date +%s)

# The programs of an upload run, stopped on any exit: the station first, so that it closes its link
# while the simulator is still there.
sim_pid=
station_pid=
stop() { # PID-VARIABLE
  local pid=${!1}
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  printf -v "$1" '%s' ''
}
cleanup() {
  stop station_pid
  stop sim_pid
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- Google Benchmark programs, offscreen. CSV rows go to one file per program.
export QT_QPA_PLATFORM=offscreen
run_bench() { # PROGRAM FILTER [more arguments]
  local program=$1 filter=$2
  shift 2
  "$build/bench/$program" --benchmark_filter="$filter" --benchmark_format=csv "$@" 2>/dev/null \
    >"$work/$program.csv" || fail "$program failed"
}
lines_filter=$(IFS='|'; echo "${counts[*]}")
# Each record is timed on its own; the table gives the medians over 300 records per length.
run_bench bench_results "^BM_TakeRecord/($lines_filter)/"
run_bench bench_chart "^BM_Paint(Smooth|Noisy)/($lines_filter)\$" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true
run_bench bench_link '^BM_ReceiveTickFourFrames$' --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
run_bench bench_status '^BM_Pass(Steady|ValuesChanging)$' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true

# One column of a program's CSV for the row whose name starts with PREFIX: csv PROGRAM PREFIX COLUMN.
# real_time and cpu_time come in milliseconds whatever unit the benchmark chose; counters as they are.
csv() {
  awk -F, -v name="\"$2" -v want="$3" '
    NR == 1 { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); column[h] = i }; next }
    index($1, name) == 1 {
      v = $(column[want])
      if (want == "real_time" || want == "cpu_time") {
        f["ns"] = 1e-6; f["us"] = 1e-3; f["ms"] = 1; f["s"] = 1e3
        v = v * f[$(column["time_unit"])]
      }
      print v
      exit
    }' "$work/$1.csv"
}

# --- Start-up: the station's main.cpp with a watch on the first paint, on its own virtual X screen.
startup_figures() { # LINES: "name value" lines
  if command -v Xvfb >/dev/null; then
    (
      trap '[ -z "${kvr7_xvfb_pid:-}" ] || kill "$kvr7_xvfb_pid" 2>/dev/null || true' EXIT
      kvr7_start_xvfb 1024x768x24 || exit 1
      env -u QT_QPA_PLATFORM "$build/bench/bench_startup" "$1" 5
    )
  else
    "$build/bench/bench_startup" "$1" 5
  fi
}
startup_platform=$(command -v Xvfb >/dev/null && echo Xvfb || echo offscreen)

# --- 520 records uploaded: the real kvr7-station program, connected to the real kvr7-sim holding 520
# records at full speed (each sent as soon as the previous one is answered), onto a results file of
# LINES lines. The lines stand at time 0 (as in tests/e2e/test_e2e_burst.cpp): the simulator stamps its
# preloaded records from its clock's 0, and records of a test come after the lines already in its file.
# Prints the seconds from the connection to the last acknowledgement, by the simulator's log, and the
# station's VmHWM after the upload.
upload_figures() { # LINES
  local lines=$1
  local dir=$work/upload-$lines addr=127.0.0.249 station=$PWD/$build/kvr7-station
  mkdir -p "$dir"
  printf '%s\r\n' "$addr" 1 0 1.3 1 2 1 0 8421504 65280 "$dir/results.txt" 0 |
    iconv -f UTF-8 -t CP1251 >"$dir/Settings.bin"
  {
    printf '%s\r\n' "Время,сут.   U,В" | iconv -f UTF-8 -t CP1251
    LC_ALL=C awk -v n="$lines" 'BEGIN { for (i = 1; i <= n; i++) printf "0.00000000 %.3f\r\n", 2.2 - i / n }'
  } >"$dir/results.txt"
  "$build/kvr7-sim" --listen "$addr" --preload 520 --meas-period 60 --noise 0 --init 0 --verbose \
    2>"$dir/sim.log" &
  # shellcheck disable=SC2034 # stopped through its name, by stop
  sim_pid=$!
  (cd "$dir" && exec env LC_ALL=C.UTF-8 "$station") >"$dir/station.log" 2>&1 &
  station_pid=$!
  local done=
  for _ in $(seq 600); do
    grep -q '(0 left)' "$dir/sim.log" && { done=1; break; }
    kill -0 "$station_pid" 2>/dev/null || break
    sleep 0.1
  done
  local hwm
  hwm=$(awk '$1 == "VmHWM:" { printf "%.1f", $2 / 1024 }' "/proc/$station_pid/status" 2>/dev/null || true)
  stop station_pid
  stop sim_pid
  [ -n "$done" ] || { tail -n 5 "$dir/sim.log" "$dir/station.log" >&2; fail "the upload onto $lines lines did not end"; }
  [ "$(wc -l <"$dir/results.txt")" = $((lines + 1 + 520)) ] || fail "the results file lacks records after the upload"
  awk -v hwm="$hwm" '
    / connection from / && !c { c = substr($2, 2) }
    /\(0 left\)/ { e = substr($2, 2) }
    END { printf "upload_seconds %.2f\nupload_hwm_mb %s\n", e - c, hwm }' "$dir/sim.log"
}

declare -A fig
value() { awk -v k="$1" '$1 == k { print $2 }'; }
for n in "${counts[@]}"; do
  out=$(startup_figures "$n" 2>"$work/startup.log") ||
    { cat "$work/startup.log" >&2; fail "the start-up run with $n lines failed"; }
  fig[startup,$n]=$(value painted_ms <<<"$out")
  fig[built,$n]=$(value window_built_ms <<<"$out")
  # In this shell, not a subshell, so that an interrupted run still stops what it started.
  upload_figures "$n" >"$work/upload.txt"
  out=$(cat "$work/upload.txt")
  fig[upload,$n]=$(value upload_seconds <<<"$out")
  fig[uploadhwm,$n]=$(value upload_hwm_mb <<<"$out")
  if [ -z "${SKIP_IDLE:-}" ]; then
    out=$(BUILD=$build NO_BUILD=1 DURATION=${IDLE_SECONDS:-60} scripts/measure-idle.sh "$n" 2>"$work/idle.log") ||
      { cat "$work/idle.log" >&2; fail "the idle run with $n lines failed"; }
    fig[cpu,$n]=$(value idle_cpu_percent <<<"$out")
    fig[rss,$n]=$(value rss_mb <<<"$out")
    fig[hwm,$n]=$(value hwm_mb <<<"$out")
    fig[simcpu,$n]=$(value sim_cpu_percent <<<"$out")
    fig[xcpu,$n]=$(value xvfb_cpu_percent <<<"$out")
  fi
  fig[take,$n]=$(csv bench_results "BM_TakeRecord/$n/" take_wall_ms)
  fig[takecpu,$n]=$(csv bench_results "BM_TakeRecord/$n/" take_cpu_ms)
  fig[takep90,$n]=$(csv bench_results "BM_TakeRecord/$n/" take_wall_p90_ms)
  fig[takefirst,$n]=$(csv bench_results "BM_TakeRecord/$n/" take_first_wall_ms)
  fig[store,$n]=$(csv bench_results "BM_TakeRecord/$n/" store_wall_ms)
  fig[chart,$n]=$(csv bench_results "BM_TakeRecord/$n/" chart_wall_ms)
  fig[floor,$n]=$(csv bench_results "BM_TakeRecord/$n/" floor_wall_ms)
  fig[floorcpu,$n]=$(csv bench_results "BM_TakeRecord/$n/" floor_cpu_ms)
  fig[ratio,$n]=$(awk -v a="${fig[take,$n]}" -v b="${fig[floor,$n]}" 'BEGIN { printf "%.2f", a / b }')
  fig[smooth,$n]=$(csv bench_chart "BM_PaintSmooth/${n}_median" real_time)
  fig[noisy,$n]=$(csv bench_chart "BM_PaintNoisy/${n}_median" real_time)
done
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

# --- The table.
num() { awk -v v="$1" -v d="$2" 'BEGIN { if (v == "") print "-"; else printf "%.*f", d, v }'; }
# How a figure grows from the first length to the last: the ratio, and the power of the line count it
# follows (0 flat, 1 in proportion).
growth() {
  awk -v a="$1" -v b="$2" -v n0="${counts[0]}" -v n1="$last" 'BEGIN {
    if (a == "" || b == "" || a <= 0 || b <= 0 || n0 == n1) { print "-"; exit }
    printf "x%.2f (N^%.2f)", b / a, log(b / a) / log(n1 / n0) }'
}
verdict() { # VALUE OP LIMIT
  awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN {
    if (v == "") { print "-"; exit }
    ok = (op == "<=") ? v <= l : v < l; print ok ? "met" : "MISSED" }'
}
heading() {
  printf '%-52s' "$1"
  for n in "${counts[@]}"; do printf ' %10s' "$n"; done
  printf '  %-18s %-30s %s\n' "growth" "goal at $last lines" "verdict"
}
row() { # LABEL KEY DECIMALS GOAL VERDICT
  local label=$1 key=$2 decimals=$3 goal=${4:-} ok=${5:-}
  printf '%-52s' "$label"
  for n in "${counts[@]}"; do printf ' %10s' "$(num "${fig[$key,$n]:-}" "$decimals")"; done
  printf '  %-18s %-30s %s\n' "$(growth "${fig[$key,${counts[0]}]:-}" "${fig[$key,$last]:-}")" "$goal" "$ok"
}

machine="$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GB"
machine+=" memory; $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r); results files on $disk;"
machine+=" g++ $(g++ -dumpfullversion), Qt $(dpkg-query -W -f='${Version}' qt6-base-dev | cut -d+ -f1),"
machine+=" Google Benchmark $(dpkg-query -W -f='${Version}' libbenchmark-dev | cut -d- -f1)"
echo
echo "Machine: $machine"
echo "Load average: $load_start at the start, $load_end at the end ($((($(date +%s) - started) / 60)) min)"
echo
heading "Figure (results lines)"
ok=$(verdict "${fig[startup,$last]}" "<=" 1000)
row "Start-up with the file, to the first paint done (ms)" startup 0 "<= 1000 ms ($startup_platform)" "$ok"
row "  the window built: file loaded, chart plotted (ms)" built 0
if [ -z "${SKIP_IDLE:-}" ]; then
  # 120 MB are 114.4 MiB.
  ok=$(verdict "${fig[hwm,$last]}" "<=" 114.44)
  [ "$(verdict "${fig[rss,$last]}" "<=" 114.44)" = met ] || ok=MISSED
  row "Resident memory, connected, idle: VmRSS (MiB)" rss 1 "<= 120 MB (114.4 MiB)" "$ok"
  row "  highest since the start, load included: VmHWM (MiB)" hwm 1 "<= 120 MB (114.4 MiB)" "$ok"
fi
ok=$(verdict "${fig[take,$last]}" "<=" 5)
[ "$(verdict "${fig[ratio,$last]}" "<=" 3)" = met ] || ok=MISSED
row "Take a record: store, flush, chart; median wall (ms)" take 3 "<= 5 ms" "$ok"
row "  processor (ms)" takecpu 3
row "  90th percentile, wall (ms)" takep90 3
row "  the first record after the load, wall (ms)" takefirst 1
row "  of which StoreRecordLine (ms)" store 3
row "  of which the chart's rebuild (ms)" chart 3
row "  floor: open, append, fdatasync, close; wall (ms)" floor 3
row "  floor: processor (ms)" floorcpu 3
row "  record / floor (wall medians)" ratio 2 "<= 3 x floor" "$ok"
ok=$(verdict "${fig[upload,$last]}" "<=" 3)
row "520 records uploaded end to end (s)" upload 2 "<= 3 s" "$ok"
row "  the station's VmHWM after the upload (MiB)" uploadhwm 1
ok=$(verdict "${fig[smooth,$last]}" "<=" 16)
row "Chart repaint with markers, smooth curve (ms)" smooth 2 "<= 16 ms" "$ok"
ok=$(verdict "${fig[noisy,$last]}" "<=" 16)
row "Chart repaint with markers, noisy curve (ms)" noisy 2 "<= 16 ms" "$ok"
if [ -z "${SKIP_IDLE:-}" ]; then
  ok=$(verdict "${fig[cpu,$last]}" "<=" 0.5)
  row "Idle processor, connected, ${IDLE_SECONDS:-60} s (% of a core)" cpu 2 "<= 0.5 %" "$ok"
  row "  beside it: kvr7-sim (%)" simcpu 2
  row "  beside it: the X server (%)" xcpu 2
fi
echo
wall=$(csv bench_link BM_ReceiveTickFourFrames_median real_time)
printf '%-52s %10s us\n' "One receive tick with four frames" "$(num "$(awk -v v="$wall" 'BEGIN { print v * 1e3 }')" 2)"
for pass in Steady ValuesChanging; do
  wall=$(csv bench_status "BM_Pass${pass}_median" real_time)
  printf '%-52s %10s us\n' "One status refresh pass ($([ $pass = Steady ] && echo nothing changed || echo every value changed))" \
    "$(num "$(awk -v v="$wall" 'BEGIN { print v * 1e3 }')" 2)"
done
