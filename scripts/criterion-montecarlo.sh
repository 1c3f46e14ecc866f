#!/usr/bin/env bash
# The acceptance criterion's table (docs/test-analysis.md): every kind of criterion against the physics of
# the projection's cases, objects just inside, just outside and far from the limit, the decision asked
# after every reading, in a Release build of its own.
# Usage: scripts/criterion-montecarlo.sh [REPLICATES [SEED [PHYSICS...]]]   (default 200 replicates, seed 1)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
replicates=${1:-200}
seed=${2:-1}
shift $(( $# > 2 ? 2 : $# ))
build=build-criterion
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
nice cmake --build "$build" --target criterion_montecarlo -j"$(nproc)"
"$build/tests/analysis/criterion_montecarlo" "$replicates" "$seed" "$@"
