#!/usr/bin/env bash
# Installs what is missing, builds the Debug build with AddressSanitizer and UBSan, runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/lib.sh
scripts/install-deps.sh test
kvr7_configure_tests
cmake --build "$kvr7_test_build" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$kvr7_test_build" --output-on-failure -j"$(nproc)" "$@"
