#pragma once

#include "analysis/projection.h"

#include <vector>

struct ProjectionBandPoint {
    double Days = 0;
    double Volts = 0;
    double LowVolts = 0;
    double HighVolts = 0;
};

// The model-averaged curve and its interval band from fromDays to toDays (instrument days), for
// drawing past the last reading: the curve is the weighted mean of the forms fitted, the band takes in
// every plausible form's own 95 % band. Empty when the projection holds no fitted form.
std::vector<ProjectionBandPoint> ProjectionBand(const Projection& p, double fromDays, double toDays,
                                                int points);
