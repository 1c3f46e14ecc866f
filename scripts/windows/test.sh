#!/usr/bin/env bash
# Cross-builds the tests for 64-bit Windows and runs them under Wine, headless (Qt's offscreen platform),
# through ctest: CMAKE_CROSSCOMPILING_EMULATOR (scripts/windows/wine-run.sh) runs each test program under
# the project's private Wine, so the test names are those of the Linux suite.
#   scripts/windows/test.sh [CTEST ARGS...]      e.g. -R '^platform_' or -E '^e2e_'
# Root (or sudo) on a fresh Debian 12 machine: scripts/windows-qt.sh installs the cross tools and Wine and
# takes the Windows Qt from its cache or a prebuilt archive, else builds it (about half an hour once).
# The build folder is the installer's (build-windows/, KVR7_WINDOWS_BUILD moves it).
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh
started=$(date +%s)
scripts/windows-qt.sh

build=$(readlink -m "${KVR7_WINDOWS_BUILD:-build-windows}")
# A Wine prefix of the build folder's own, so a wineserver of its own: Wine makes every socket inside the
# wineserver, so all Wine programs of one prefix share the network of whichever of them started it first.
# With the machine's shared prefix, two clones testing at once (each in its own network namespace) would
# meet on the tests' fixed loopback addresses. Made once per build folder (wineboot, some 20 s).
export KVR7_WINEPREFIX=${KVR7_WINEPREFIX:-$build/wine}
. scripts/windows-env.sh
kvr7_wine_init

# The build the installer is packed from, with the test programs added: the tests run the shipped code.
KVR7_WINDOWS_BUILD=$build scripts/windows/build.sh --tests
built=$(date +%s)

# Tests that cannot run under Wine, each with its reason; their promise is covered as said beside it.
# (The tests that Windows itself lacks the means for are not even built: tests/*/CMakeLists.txt names
# them.)
not_under_wine=(
  # The peer that floods and reads nothing: under Wine the simulator playing it never ends its flood and
  # the test then hangs until its timeout (not understood yet). The three peers that read run as
  # e2e_hostile_readers (tests/e2e/CMakeLists.txt); the station's bounded send queue, which the deaf
  # peer is there to fill, is covered by platform_socket's cases against a peer that reads nothing.
  e2e_hostile
  # spreadsheetImport opens the export with the build machine's spreadsheet importer (ssconvert), which a
  # Windows program under Wine cannot start; the export's bytes are checked here by results_csv_windows
  # (its other cases) and are the same on both platforms, so the Linux run's import covers them.
  results_csv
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
if [ "$status" = 0 ] && [ -x "$kvr7_test_build/kvr7-station" ] && [ -z "${1:-}" ]; then
  scripts/windows/compare-results.sh || status=$?
fi
wineserver -k || true
echo "windows tests: build $((built - started)) s, ctest $(($(date +%s) - built)) s"
exit "$status"
