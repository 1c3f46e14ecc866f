#include "tests/analysis/legacyprojection.h"

#include "analysis/curvefamily.h"
#include "analysis/goldensection.h"
#include "analysis/modelforms.h"

#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

// Renamed so that the present one, found by argument-dependent lookup, does not make calls ambiguous.
#define FitWindowStart LegacyFitWindowStart
namespace legacy {
#include <legacy_projection.cpp>
} // namespace legacy
#undef FitWindowStart

namespace {

// What a former projection states beyond its verdict and interval, where it has the field: the horizon,
// the first reading at or below the end voltage, a daily cycle.
template <typename Former> void TakeWhatItHas(const Former& old, Projection& p) {
    if constexpr (requires { old.BeyondHorizon; }) {
        p.BeyondHorizon = old.BeyondHorizon;
        p.HorizonDays = old.HorizonDays;
    }
    if constexpr (requires { old.FirstBelowLowDays; }) {
        p.FirstBelowDays = old.FirstBelowDays;
        p.FirstBelowLowDays = old.FirstBelowLowDays;
        p.FirstBelowHighDays = old.FirstBelowHighDays;
    }
    if constexpr (requires { old.DailyCycle; }) p.DailyCycle = old.DailyCycle;
    if constexpr (requires { old.Excluded; })
        for (const auto& left : old.Excluded)
            p.Excluded.push_back({left.Days, left.Volts, left.Why});
}

} // namespace

Projection LegacyProjection(const std::vector<Reading>& readings, double endVolts) {
    const legacy::Projection old = legacy::ProjectEndVoltage(readings, endVolts);
    Projection p;
    p.Days = old.Days;
    p.LowDays = old.LowDays;
    p.HighDays = old.HighDays;
    p.Due = old.Due;
    // Its warnings, whatever they were, count as warnings.
    p.Departs = old.HasWarning();
    TakeWhatItHas(old, p);
    switch (old.Result) {
    case legacy::Projection::Outcome::Projected:
        p.Result = Projection::Outcome::Projected;
        break;
    case legacy::Projection::Outcome::MayNotBeReached:
        p.Result = Projection::Outcome::MayNotBeReached;
        break;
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
