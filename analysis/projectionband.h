#pragma once

#include "analysis/projection.h"

#include <vector>

// Where the fitted curve runs and the band it may run in, at instants from `fromDays` to `toDays`
// (instrument days): for drawing the projection over the readings and past the last of them.
struct ProjectionBandPoint {
    double Days = 0;
    double Volts = 0;
    double LowVolts = 0;
    double HighVolts = 0;
};

std::vector<ProjectionBandPoint> ProjectionBand(const Projection& p, double fromDays, double toDays,
                                                int points);
