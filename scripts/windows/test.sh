#!/usr/bin/env bash
# Cross-builds the tests for 64-bit Windows and runs them under Wine, headless (Qt's offscreen platform),
# through ctest: CMAKE_CROSSCOMPILING_EMULATOR (scripts/windows/wine-run.sh) runs each test program under
# the project's private Wine, so the test names are those of the Linux suite.
#   scripts/windows/test.sh [CTEST ARGS...]      e.g. -R '^platform_' or -E '^e2e_'
# Root (or sudo) on a fresh Debian 12 machine: scripts/windows-qt.sh installs the cross tools and Wine and
# builds the Windows Qt into its cache first (about half an hour once; seconds when cached).
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$(date +%s)
scripts/windows-qt.sh
scripts/install-deps.sh test >/dev/null
. scripts/windows-env.sh
kvr7_wine_init

build=${KVR7_WINDOWS_TEST_BUILD:-build-windows-test}
# Debug as the Linux suite is, without the sanitizers that MinGW lacks.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Debug -DKVR7_WERROR=ON >/dev/null
nice cmake --build "$build" -j"$(nproc)"
built=$(date +%s)

# Tests that cannot run under Wine, each with its reason; their promise is covered as said beside it.
# (The tests that Windows itself lacks the means for are not even built: tests/*/CMakeLists.txt names
# them.)
not_under_wine=(
  # Hangs under Wine in bufferOverflowOnlyAsAFault (the simulator at --speed 600 with a station that
  # takes no records); the other cases of the file pass. Not yet understood.
  sim_server
  # The end-to-end tests run under Wine but fail there: the station reaches the simulator later than the
  # tests allow (LinkAlive false after their waits), and runs that time out. Not yet understood. The
  # station and simulator against each other are covered below by compare-results.sh: the Windows
  # programs under Wine take a whole upload and write the same results file as on Linux.
  'e2e_.*'
)
exclude=$(IFS='|'; echo "${not_under_wine[*]:-}")

export QT_QPA_PLATFORM=offscreen
# One wineserver for the whole run, rather than one started and stopped around each test program; one
# program run first alone, so that Wine's desktop process is up before the tests start side by side.
wineserver -p 30
"$KVR7_WINE" "$build/kvr7-sim.exe" --help >/dev/null
status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" ${exclude:+-E "^($exclude)\$"} "$@" || status=$?
# The same upload on both platforms, byte for byte, where the Linux suite's build is there.
if [ "$status" = 0 ] && [ -x build-test/kvr7-station ] && [ -z "${1:-}" ]; then
  scripts/windows/compare-results.sh || status=$?
fi
wineserver -k || true
echo "windows tests: build $((built - started)) s, ctest $(($(date +%s) - built)) s"
exit "$status"
