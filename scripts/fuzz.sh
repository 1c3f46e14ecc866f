#!/usr/bin/env bash
# Runs one libFuzzer target for a while: scripts/fuzz.sh TARGET SECONDS
# Targets: see fuzz/CMakeLists.txt (receiveloop, parsefloat, ...). New inputs go to build-fuzz/corpus/TARGET;
# the checked-in seeds in fuzz/corpus/TARGET are read, never written. Crashes land in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 2 ] || { echo "usage: scripts/fuzz.sh TARGET SECONDS" >&2; exit 2; }
target=$1 seconds=$2
scripts/install-deps.sh fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVR7_FUZZ=ON \
  -DKVR7_TESTS=OFF >/dev/null
cmake --build build-fuzz --target "$target"
mkdir -p "build-fuzz/corpus/$target" build-fuzz/artifacts
# The file loaders take files of any size; 64 KB is past their line limits and keeps each run short.
options=()
case "$target" in
settingsfile | resultsfile) options=(-max_len=65536) ;;
esac
export QT_QPA_PLATFORM=offscreen
# Undefined behaviour is a finding: stop there, with the input saved.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
# Targets that draw text meet the font library's caches, which it never frees (fuzz/lsan.supp).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0}
exec "build-fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 "${options[@]}" \
  -artifact_prefix=build-fuzz/artifacts/ "build-fuzz/corpus/$target" "fuzz/corpus/$target"
