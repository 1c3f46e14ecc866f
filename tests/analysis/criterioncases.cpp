/*
 * Puts acceptance criteria to the test on curves whose true verdict is known. CriterionCasesOf
 * takes the true value at the test's length and sets four limits around it, each with its right
 * answer; RunCriterionCase then feeds simulated readings to a tracker and compares its verdict
 * with that answer. AddRow pools such rows into totals.
 */
#include "tests/analysis/criterioncases.h"

#include <algorithm>
#include <cmath>

namespace {

// How near "just" is: a hundredth of the fall over the test for a voltage, a tenth of the rate for a
// rate; "far" a quarter of the fall, or the rate halved or doubled.
constexpr double NearVoltsShare = 0.01;
constexpr double FarVoltsShare = 0.25;
constexpr double NearRateShare = 0.10;
constexpr double FarRateFactor = 2.0;

} // namespace

double TrueCriterionValue(const CoverageCase& physics, const AcceptanceCriterion& c) {
    // The voltage and end kinds both come down to the voltage on the judged day.
    if (c.Type != AcceptanceCriterion::Kind::RateAtMost) return TrueVolts(physics, c.Days);
    // A central difference, negated so that a fall is positive, in mV a day. For "tau 5 d" judged
    // on day 10 the step is 0.001 day and the rate about 27.1.
    const double h = 1e-4 * c.Days;
    return -(TrueVolts(physics, c.Days + h) - TrueVolts(physics, c.Days - h)) / (2 * h) * 1000;
}

std::vector<CriterionCase> CriterionCasesOf(const CoverageCase& physics, AcceptanceCriterion::Kind kind) {
    AcceptanceCriterion base;
    base.Type = kind;
    base.Days = physics.Days;
    const double truth = TrueCriterionValue(physics, base);
    std::vector<CriterionCase> cases;
    const auto add = [&](const char* position, double limit) {
        CriterionCase c{physics, QString::fromLatin1(position), base, false};
        // A rate equal to its limit meets the criterion, whereas a voltage equal to its limit
        // fails.
        if (kind == AcceptanceCriterion::Kind::RateAtMost) {
            c.Criterion.RateMvPerDay = limit;
            c.Meets = truth <= limit;
        } else {
            c.Criterion.Volts = limit;
            c.Meets = truth > limit;
        }
        cases.push_back(c);
    };
    if (kind == AcceptanceCriterion::Kind::RateAtMost) {
        add("just inside", truth * (1 + NearRateShare));
        add("just outside", truth * (1 - NearRateShare));
        add("far inside", truth * FarRateFactor);
        add("far outside", truth / FarRateFactor);
    } else {
        // Margins scale with the fall: "tau 5 d" falls 0.865 V in 10 days, so the near limits lie
        // 8.6 mV from the truth. Inside means a lower limit here, but a higher one for a rate.
        const double fall = TrueVolts(physics, 0) - truth;
        add("just inside", truth - NearVoltsShare * fall);
        add("just outside", truth + NearVoltsShare * fall);
        add("far inside", truth - FarVoltsShare * fall);
        add("far outside", truth + FarVoltsShare * fall);
    }
    return cases;
}

double CriterionRow::MedianShare() const {
    if (DecidedShares.empty()) return std::nan("");
    // Works on a copy because nth_element reorders. For an even count it takes the upper middle:
    // 0.4 and 0.6 give 0.6.
    std::vector<double> shares = DecidedShares;
    const std::size_t mid = shares.size() / 2;
    std::nth_element(shares.begin(), shares.begin() + std::ptrdiff_t(mid), shares.end());
    return shares[mid];
}

CriterionRow RunCriterionCase(const CriterionCase& c, int replicates, std::uint64_t seed) {
    CriterionRow row;
    for (int i = 0; i < replicates; ++i) {
        const Replicate r = MakeReplicate(c.Physics, seed + std::uint64_t(i));
        CriterionTracker tracker(c.Criterion);
        std::span<const Reading> all(r.Readings);
        // Stops at the first decision, so a verdict that later readings might change still counts
        // as given.
        for (std::size_t n = 1; n <= all.size(); ++n)
            if (tracker.Update(all.first(n)).Decided()) break;
        const CriterionDecision& d = tracker.Decision();
        ++row.Replicates;
        // Undecided replicates are not counted as wrong and add no share.
        if (!d.Decided()) continue;
        ++row.Decided;
        if ((d.Verdict == CriterionVerdict::Meets) != c.Meets) ++row.Wrong;
        row.DecidedShares.push_back(d.DecidedDays / c.Criterion.Days);
    }
    return row;
}

void AddRow(CriterionRow& into, const CriterionRow& row) {
    into.Replicates += row.Replicates;
    into.Decided += row.Decided;
    into.Wrong += row.Wrong;
    into.DecidedShares.insert(into.DecidedShares.end(), row.DecidedShares.begin(), row.DecidedShares.end());
}

// Keeps the order of CoverageCases, not of the names; an unknown name is ignored.
std::vector<CoverageCase> CriterionPhysics(const std::vector<QString>& names) {
    std::vector<CoverageCase> physics;
    for (const CoverageCase& c : CoverageCases())
        if (std::find(names.begin(), names.end(), c.Name) != names.end()) physics.push_back(c);
    return physics;
}
