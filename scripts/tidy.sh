#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy over every source file of the project (not the generated ones),
# using the compile commands of the test build; ./test.sh makes that build. Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
scripts/install-deps.sh tidy
[ -f "$kvr7_test_build/compile_commands.json" ] || ./test.sh -R '^layers_'
run-clang-tidy -quiet -p "$kvr7_test_build" -j"$(nproc)" \
    "$PWD/(platform|link|chart|analysis|results|ui|app|report|sim|tests|fuzz|bench)/.*\.cpp$"
