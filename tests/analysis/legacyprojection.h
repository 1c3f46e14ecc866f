#pragma once

#include "analysis/projection.h"

#include <vector>

// The projection the present one replaced, from the sources scripts/projection-coverage.sh takes out
// of the history, its verdict put in the present terms: a projected time with its stated uncertainty
// as the interval.
Projection LegacyProjection(const std::vector<Reading>& readings, double endVolts);
