#pragma once

#include "readings.h"

#include <span>

// When the voltage will reach the end voltage, from a fit over the recent part of the test.
//
// Self-discharge of a cell or a capacitor slows as it goes: the voltage falls towards a level it keeps,
// V(t) = Limit + (V0 - Limit) * exp(-t / Tau). That curve is fitted over the later half of the test (at
// least the last 8 readings), where the object's present behaviour shows, not its first settling. When
// the window is too short to tell a bend from a straight line (the best Tau lies beyond 20 window
// spans) the curve is a straight line there, and a straight line is fitted instead. The uncertainty is
// that of the fitted parameters, from the scatter of the readings about the fit, carried to the
// projected time (first-order propagation), stated as two standard deviations (about 95 %).
struct Projection {
    enum class Outcome {
        Projected,      // Days +- Uncertainty
        AlreadyReached, // the last reading is at or below the end voltage
        NotReached,     // the curve does not fall to the end voltage: it levels off above it, or rises
        CannotProject,  // too few readings, or readings that fit no curve (all at one time)
    };
    enum class Model { None, Exponential, Linear };

    Outcome Result = Outcome::CannotProject;
    Model Fitted = Model::None;
    double Days = 0;        // instrument time at which the fit reaches the end voltage
    double Uncertainty = 0; // two standard deviations of Days
    // The fit: over readings from WindowStart to the last; the exponential's Limit and Tau (days) with
    // two standard deviations of Limit, the straight line's slope (volts a day).
    double WindowStart = 0;
    qsizetype WindowReadings = 0;
    double Limit = 0;
    double LimitUncertainty = 0;
    double TauDays = 0;
    double SlopePerDay = 0;
};

Projection ProjectEndVoltage(std::span<const Reading> readings, double endVolts);

// The readings the fit is made over: the later half of the test's time, and at least the last 8 (all
// when there are fewer). The index of the first one.
std::size_t FitWindowStart(std::span<const Reading> readings);
