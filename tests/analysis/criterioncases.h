#pragma once

// Objects with a known truth against each kind of acceptance criterion: the physics of the coverage
// cases (coverage.h), each judged against limits just inside, just outside and far from its true value
// at the test's planned length. Shared by the criterion test and the larger Monte Carlo run.
#include "analysis/criterion.h"
#include "tests/analysis/coverage.h"

#include <QString>

#include <cstdint>
#include <vector>

struct CriterionCase {
    CoverageCase Physics;
    QString Position; // "just inside", "just outside", "far inside", "far outside"
    AcceptanceCriterion Criterion;
    bool Meets = false; // the truth
};

// The true quantity a criterion judges: the voltage (volts) or the rate of fall (mV a day) at its day.
double TrueCriterionValue(const CoverageCase& physics, const AcceptanceCriterion& c);
// The four positions of each kind for one physics, judged at the test's length.
std::vector<CriterionCase> CriterionCasesOf(const CoverageCase& physics, AcceptanceCriterion::Kind kind);

struct CriterionRow {
    int Replicates = 0;
    int Decided = 0;
    int Wrong = 0;
    // Of the decided: the day decided as a share of the day judged.
    std::vector<double> DecidedShares;
    double MedianShare() const;
};
// Each replicate's readings given to a tracker one at a time, the decision asked after every one.
CriterionRow RunCriterionCase(const CriterionCase& c, int replicates, std::uint64_t seed);
void AddRow(CriterionRow& into, const CriterionRow& row);

// The physics of the runs, by their coverage case's name.
std::vector<CoverageCase> CriterionPhysics(const std::vector<QString>& names);
