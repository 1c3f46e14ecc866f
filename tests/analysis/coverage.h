#pragma once

// Synthetic tests with a known truth for judging the projection: a curve, the instants the instrument
// reads it, its noise and rounding to the results file's millivolt, and what departs from the curve.
// Shared by the coverage test and the larger Monte Carlo run.
#include "analysis/projection.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

struct CoverageCase {
    QString Name;
    QString Truth; // in words, for the table
    // V(t) = Limit + Fast exp(-t / FastTau) + (V0 - Limit - Fast) exp(-t / Tau)
    double V0 = 2.2;
    double Limit = 1.2;
    double Tau = 5;
    double Fast = 0;
    double FastTau = 1;
    double Days = 10;       // length of the test
    int Readings = 241;     // evenly spread unless Irregular
    bool Irregular = false; // spacing drawn at random, with a gap of a fifth of the test
    double Noise = 0.002;   // volts, normal
    double Quantum = 0.001; // the reading's rounding (an ADC step when coarser than the file's)
    double Outliers = 0;    // fraction of readings thrown off by 20 noises
    double LastOff = 0;     // volts added to the last reading
    double SwapAt = -1;     // days at which another object (0.1 V higher, twice as fast) takes over
    // The end voltage; with EndBelowLast the end lies this far below the last reading instead.
    double EndVolts = 1.3;
    double EndBelowLast = -1;
    // The physics a laboratory meets, where it is not the curve above: the voltage at t days.
    std::function<double(double)> Curve = nullptr;
    double Cycle = 0; // volts: a daily swing added to the readings (a room's temperature), not the trend
};

struct Replicate {
    std::vector<Reading> Readings;
    double EndVolts = 0;
    double TrueDays = 0; // +infinity when the curve never gets there
    // The first reading at or below the end voltage, the readings going on as before (noise, cycle and
    // rounding): when the test actually ends. +infinity when none within a hundred test lengths.
    double FirstBelowDays = 0;
};

double TrueVolts(const CoverageCase& c, double t);
Replicate MakeReplicate(const CoverageCase& c, std::uint64_t seed);

// How one projection did against the truth: the interval holds the true crossing (one before the last
// reading counts when the interval starts at it, which is as early as it may), and "not reached" is
// right only when the truth never gets there, or not within the horizon it states.
struct Judged {
    bool Covered = false;
    bool Cannot = false;
    bool Warned = false;
    double Error = 0; // projected minus true days, where both are finite
    bool HasError = false;
    // A stated answer that misses the truth: not covered, with no warning, no "cannot" and no word that
    // the crossing lies beyond the horizon of what was seen.
    bool ConfidentlyWrong = false;
    bool BeyondHorizon = false;
    // The prediction interval of the first reading at or below the end voltage, where one is stated.
    bool FirstBelowStated = false;
    bool FirstBelowCovered = false;
};
Judged Judge(const Projection& p, const Replicate& r);

struct CoverageRow {
    int Replicates = 0;
    int Covered = 0;
    int Cannot = 0;
    int Warned = 0;
    int Projected = 0;
    int MayNotBeReached = 0;
    int NotReached = 0;
    int BeforeLast = 0; // intervals reaching before the last reading
    int ConfidentlyWrong = 0;
    int BeyondHorizon = 0;
    int FirstBelowStated = 0;
    int FirstBelowCovered = 0;
    int DailyCycle = 0;
    int EarlyLeftOut = 0; // readings left out of the window's first tenth
    double BiasSum = 0;
    int BiasCount = 0;
    std::vector<double> Widths; // of the stated intervals with both ends, days
    double Coverage() const { return Replicates > 0 ? double(Covered) / Replicates : 0; }
};
CoverageRow RunCase(const CoverageCase& c, int replicates, std::uint64_t seed,
                    const std::function<Projection(const std::vector<Reading>&, double)>& project);

// The cases of the table in docs/test-analysis.md.
std::vector<CoverageCase> CoverageCases();
