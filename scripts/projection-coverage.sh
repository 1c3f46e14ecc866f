#!/usr/bin/env bash
# The projection's coverage table (docs/test-analysis.md): every case of tests/analysis/coverage.cpp with
# many replicates, the present projection against the one it replaced, in a Release build of its own.
# Usage: scripts/projection-coverage.sh [REPLICATES [SEED]]   (default 200 replicates, seed 1)
# BEFORE=<commit> names the commit whose analysis/projection.* is the "before" (default: the last one
# with the single exponential-or-line family, before the competing model forms); ONLY=<text> keeps the
# cases whose name contains it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
replicates=${1:-200}
seed=${2:-1}
before=${BEFORE:-e7a0356}
build=build-coverage
legacy=$PWD/$build/legacy
rm -rf "$legacy"
mkdir -p "$legacy"
# The former projection, taken out of the history and compiled beside the present one, under names of its
# own so that the present projection.h is found by everything else.
git show "$before:analysis/projection.h" > "$legacy/legacy_projection.h"
git show "$before:analysis/projection.cpp" |
  sed -e 's/^#include "projection.h"$/#include "legacy_projection.h"/' \
      -e 's/^#include "analysis\/projection.h"$/#include "legacy_projection.h"/' > "$legacy/legacy_projection.cpp"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVR7_LEGACY_PROJECTION_DIR="$legacy" >/dev/null
nice cmake --build "$build" --target projection_montecarlo -j"$(nproc)"
"$build/tests/analysis/projection_montecarlo" "$replicates" "$seed" "${ONLY:-}"
