#pragma once

#include "analysis/projection.h"

#include <vector>

// The projection the present one replaced, from the sources scripts/projection-coverage.sh takes out
// of the history (one exponential-or-line family with its profile interval), its verdict and interval
// put in the present terms, with its horizon and first reading at or below the end voltage where it
// states them.
Projection LegacyProjection(const std::vector<Reading>& readings, double endVolts);
