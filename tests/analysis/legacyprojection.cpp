#include "tests/analysis/legacyprojection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

// Renamed so that the present one, found by argument-dependent lookup, does not make calls ambiguous.
#define FitWindowStart LegacyFitWindowStart
namespace legacy {
#include <legacy_projection.cpp>
} // namespace legacy
#undef FitWindowStart

Projection LegacyProjection(const std::vector<Reading>& readings, double endVolts) {
    const legacy::Projection old = legacy::ProjectEndVoltage(readings, endVolts);
    Projection p;
    p.Days = old.Days;
    p.LowDays = p.HighDays = old.Days;
    switch (old.Result) {
    case legacy::Projection::Outcome::Projected: {
        p.Result = Projection::Outcome::Projected;
        const double spread = std::isfinite(old.Uncertainty) ? old.Uncertainty : 0;
        p.LowDays = old.Days - spread;
        p.HighDays = old.Days + spread;
        break;
    }
    case legacy::Projection::Outcome::AlreadyReached:
        p.Result = Projection::Outcome::AlreadyReached;
        break;
    case legacy::Projection::Outcome::NotReached:
        p.Result = Projection::Outcome::NotReached;
        break;
    case legacy::Projection::Outcome::CannotProject:
        p.Result = Projection::Outcome::CannotProject;
        break;
    }
    return p;
}
