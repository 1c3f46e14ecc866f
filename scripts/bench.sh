#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and prints one table of the station's speed figures
# beside their goals, with a description of the machine. Takes some three minutes.
#   scripts/bench.sh                    every figure
#   IDLE_SECONDS=10 scripts/bench.sh    a shorter idle run (the goal is stated for 60 s)
#   SKIP_IDLE=1 scripts/bench.sh        without the idle run
# Wall time is what the operator waits for and what the goals are judged on; processor time is given
# beside it because it stays fair when other work shares the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bench >/dev/null
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVR7_BENCH=ON -DKVR7_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_results bench_chart bench_link bench_status kvr7-station kvr7-sim >/dev/null

export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
csv=$work/figures.csv

# Medians of three repetitions, appended as CSV rows: name,iterations,real,cpu,unit,...
measure() {
  local program=$1 filter=$2
  "$build/bench/$program" --benchmark_filter="$filter" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    grep '_median"' >>"$csv"
}
measure bench_results '^BM_(TakeRecord|PlainWrite)/[0-9]+(/|$)'
measure bench_link '^BM_ReceiveTickFourFrames$'
measure bench_status '^BM_Pass(Steady|ValuesChanging)$'
measure bench_chart '^BM_PaintSmooth/100000$|^BM_PaintNoisy/100000$'

# One figure from the CSV in the given unit: figure NAME-PREFIX real|cpu ms|us
figure() {
  awk -F, -v name="\"$1" -v column="$2" -v want="$3" '
    index($1, name) == 1 {
      v = (column == "real") ? $3 : $4
      f["ns"] = 1e-6; f["us"] = 1e-3; f["ms"] = 1; f["s"] = 1e3
      ms = v * f[$5]
      printf "%.3f", (want == "us") ? ms * 1e3 : ms
      exit
    }' "$csv"
}
verdict() { # verdict VALUE OP LIMIT
  awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN { ok = (op == "<=") ? v <= l : v < l; print ok ? "met" : "MISSED" }'
}

machine="$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GB"
machine+=" memory; $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r); results disk:"
machine+=" $(df -T "$work" | awk 'NR == 2 {print $2}'); load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo
echo "Machine: $machine"
printf '\n%-58s %12s %14s  %-26s %s\n' "Figure" "wall" "processor" "goal" "verdict"
row() { printf '%-58s %12s %14s  %-26s %s\n' "$@"; }

for lines in 1000 10000 100000; do
  wall=$(figure "BM_TakeRecord/$lines/" real ms)
  cpu=$(figure "BM_TakeRecord/$lines/" cpu ms)
  floor=$(figure "BM_PlainWrite/$lines" real ms)
  ratio=$(awk -v a="$wall" -v b="$floor" 'BEGIN { printf "%.1f", a / b }')
  # The goal is set for a long list; on short ones the fixed cost of the crash-safe replace (a new
  # file, its flush to the disk, the rename) outweighs the bytes, and the ratio is shown for reference.
  goal="" ok="($ratio x floor)"
  if [ "$lines" = 100000 ]; then
    goal="<= 10 ms and <= 4 x floor"
    ok=$(verdict "$ratio" "<=" 4)
    [ "$(verdict "$wall" "<=" 10)" = met ] || ok=MISSED
    ok+=" ($ratio x floor)"
  fi
  row "Take a record onto $lines lines (append, save, rebuild)" "$wall ms" "$cpu ms" "$goal" "$ok"
  row "  floor: one plain buffered write of the same bytes" "$floor ms" "$(figure "BM_PlainWrite/$lines" cpu ms) ms" "" ""
done
wall=$(figure BM_ReceiveTickFourFrames real us)
row "One receive tick with four frames" "$wall us" "$(figure BM_ReceiveTickFourFrames cpu us) us" "< 50 us" \
  "$(verdict "$wall" "<" 50)"
for pass in Steady ValuesChanging; do
  wall=$(figure "BM_Pass$pass" real us)
  row "One RefreshStatus pass ($([ $pass = Steady ] && echo nothing changed || echo every value changed))" \
    "$wall us" "$(figure "BM_Pass$pass" cpu us) us" "< 1000 us" "$(verdict "$wall" "<" 1000)"
done
for kind in Smooth Noisy; do
  wall=$(figure "BM_Paint$kind/100000" real ms)
  row "Chart repaint, 100 000 points, markers on ($([ $kind = Smooth ] && echo smooth || echo noisy))" \
    "$wall ms" "$(figure "BM_Paint$kind/100000" cpu ms) ms" "< 16 ms" "$(verdict "$wall" "<" 16)"
done

if [ -z "${SKIP_IDLE:-}" ]; then
  seconds=${IDLE_SECONDS:-60}
  idle=$(BUILD=$build DURATION=$seconds scripts/measure-idle.sh 2>"$work/idle.log") || {
    cat "$work/idle.log" >&2
    exit 1
  }
  value() { awk -v k="$1" '$1 == k { print $2 }' <<<"$idle"; }
  cpu=$(value idle_cpu_percent)
  rss=$(value rss_mb)
  row "Idle, connected, 10 frames/s, ${seconds} s: processor" "" "$cpu %" "< 1 % of one core" "$(verdict "$cpu" "<" 1)"
  row "  resident memory with 100 000 lines (at the end)" "" "$rss MiB" "< 80 MB (76.3 MiB)" "$(verdict "$rss" "<" 76.29)"
  row "  resident memory, highest during the run" "" "$(value hwm_mb) MiB" "" ""
  row "  beside it: kvr7-sim / the X server" "" "$(value sim_cpu_percent) / $(value xvfb_cpu_percent) %" "" ""
fi
