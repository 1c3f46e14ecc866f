#pragma once

#include "analysis/readings.h"

#include <QString>

#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

// When the voltage will reach the end voltage, and how sure that is.
//
// Competing forms of a self-discharge curve are fitted to the readings (analysis/modelforms.h): the
// family V(s) = A + B (1 - exp(-K s)) / K, K >= 0 (an exponential approach to a limit, the straight line
// at K = 0), a settling plus a steady leak, a logarithmic relaxation plus a leak, and a diffusion-limited
// fall after a redistribution. They are weighed by AICc; the stated interval takes in every plausible
// form: the family's profile-likelihood interval (every crossing time of a curve of the family that the
// readings do not reject at the 95 % level) and each other form's 95 % band, and what the plausible forms
// say refitted without the window's first part. The fit is made over the whole test when one form fits
// it all, else over its later half (at least the last 8 readings).
//
// A crossing further ahead than twice the span the readings cover is not stated: only a lower bound, one
// that holds for a fall up to twice as fast as the present one.
// "Not reached" only when every plausible form, the leaking ones included, stays above the end voltage,
// for ever or within that horizon.
struct Projection {
    enum class Outcome {
        Projected,       // Days within [LowDays, HighDays]
        MayNotBeReached, // curves that never reach the end voltage fit too; not before LowDays
        NotReached,      // no curve that fits reaches it: it levels off above it, or does not fall
        AlreadyReached,  // the last reading is at or below the end voltage
        CannotProject,   // see Why
    };
    // The form stated: the exponential family's (an exponential, or the line when no bend is shown), or
    // the form the readings support best when that is another.
    enum class Model { None, Exponential, Linear, ExponentialLeak, LogLeak, Diffusion };
    enum class Reason {
        None,
        TooFewReadings, // fewer than MinProjectionReadings to fit
        OneInstant,     // the readings are all at one time
        NoNumbers,      // readings far past any range overflow the fit
        DepartsFromCurve,
    };

    Outcome Result = Outcome::CannotProject;
    Reason Why = Reason::TooFewReadings;
    Model Fitted = Model::None;
    // Instrument days. Days is the fitted model's crossing (NaN where it has none); the interval never
    // starts before the last reading, and HighDays is +infinity for an interval without an upper end.
    double Days = 0;
    double LowDays = 0;
    double HighDays = 0;
    // The fitted curve is already below the end voltage while the last reading is still above it: the
    // crossing is due with the next readings.
    bool Due = false;

    // The fit: over WindowReadings readings from WindowStart (instrument days) to the last, leaving out
    // ExcludedReadings that lay far off the curve of the others.
    double WindowStart = 0;
    qsizetype WindowReadings = 0;
    qsizetype ExcludedReadings = 0;
    bool WholeTest = false;
    // The later half only, because no one curve fits the readings before it as well (a first settling,
    // a second process that has died away, another object before).
    bool LaterHalf = false;
    // The exponential's limit (volts) with its interval (LimitLow is -infinity while a line is not
    // excluded) and time constant; the slope at the last reading (volts a day, negative while falling).
    double Limit = 0;
    double LimitLow = 0;
    double LimitHigh = 0;
    double TauDays = 0;
    double SlopePerDay = 0;
    // The scatter of the readings about the fit (volts, one standard deviation).
    double NoiseVolts = 0;
    // A bend the readings show at the 95 % level; without it the line is the model stated.
    bool BendShown = false;

    // What was seen in the readings that the model does not explain. A departure from the curve in the
    // window makes the projection CannotProject; a rise is told and the fit starts after it; the last
    // reading far off the curve is told and left out.
    struct Departure {
        double RmsVolts = 0; // of the curve's misfit, seen in groups of consecutive readings
        double PValue = 1;
    } Misfit;
    bool Departs = false;
    struct Rise {
        double AtDays = 0;
        double Volts = 0;
    } StepUp;
    bool RoseOnce = false;
    double LastReadingOffVolts = 0; // last reading minus the curve of the others
    bool LastReadingOff = false;

    // Every form fitted to the window, with its weight by the small-sample information criterion
    // (AICc; the weights sum to 1). Name is a stable key: "line", "exponential", "exp_leak",
    // "log_leak", "diffusion". A plausible form is one the readings support well enough for its
    // crossing to reach the stated interval; its parameters, their covariance and the origin of its
    // time (instrument days) are kept for drawing its curve and band past the last reading.
    struct ModelForm {
        QString Name;
        int Parameters = 0;
        double Weight = 0;
        double Aicc = 0;
        double CrossingDays = std::numeric_limits<double>::quiet_NaN(); // instrument days; +inf: never
        bool Plausible = false;
        double Origin = 0;
        std::vector<double> Values;     // the form's parameters, in its own order
        std::vector<double> Covariance; // row-major, Values.size() squared
        double Dof = 0;                 // residual degrees of freedom of its fit
    };
    std::vector<ModelForm> Models;
    // The span the fit's window covers (days), and how far ahead of the last reading the projected
    // crossing lies in such spans. Past HorizonSpans the crossing is no longer stated: only LowDays
    // stands, as a lower bound (the outcome is then MayNotBeReached); NotReached with BeyondHorizon says
    // that no plausible form gets there before HorizonDays.
    double ObservedSpanDays = 0;
    double HorizonDays = std::numeric_limits<double>::quiet_NaN(); // the last reading plus HorizonSpans spans
    double HorizonRatio = std::numeric_limits<double>::quiet_NaN();
    bool BeyondHorizon = false;
    // The earliest the end voltage can come if the fall speeds up FallSpeedUp times (from the present
    // rate's upper 95 % end and the curve's value at the last reading): a lower bound past the horizon
    // is never later, and "not reached" past it needs this beyond the horizon too. +infinity while the
    // voltage does not fall; NaN where nothing was fitted.
    double QuickestDays = std::numeric_limits<double>::quiet_NaN();
    // When the test will end: a prediction interval of the first reading at or below the end voltage
    // (the readings' scatter and any daily cycle included), instrument days; NaN where not projected.
    double FirstBelowDays = std::numeric_limits<double>::quiet_NaN();
    double FirstBelowLowDays = std::numeric_limits<double>::quiet_NaN();
    double FirstBelowHighDays = std::numeric_limits<double>::quiet_NaN();
    // A 24-hour component in the residuals and its amplitude (volts).
    bool DailyCycle = false;
    double DailyCycleVolts = 0;
    // Standard uncertainty of SlopePerDay (volts a day).
    double SlopeUncertaintyPerDay = std::numeric_limits<double>::quiet_NaN();
    // The readings left out of the fit and why ("далеко от кривой").
    struct LeftOut {
        double Days = 0;
        double Volts = 0;
        QString Why;
    };
    std::vector<LeftOut> Excluded;
    // A departure from the curve too small to move the crossing by more than its interval: named in
    // the model's line, the interval widened by what it can move the crossing, the projection stands.
    bool SmallMisfit = false;

    // Whether anything above makes the projection less than the fit says.
    bool HasWarning() const { return Departs || RoseOnce || LastReadingOff; }
};

// The level of the intervals.
inline constexpr double ProjectionLevel = 0.95;
// How far past the last reading a crossing is stated, in spans of the fit's window: stability
// practice extrapolates about twice what was observed.
inline constexpr double HorizonSpans = 2;
// A lower bound past the horizon holds for a fall up to this many times faster than the present one: a
// cell near the knee of its curve falls faster towards its end, by how much no form can tell.
inline constexpr double FallSpeedUp = 2;
inline constexpr std::size_t MinProjectionReadings = 5;

Projection ProjectEndVoltage(std::span<const Reading> readings, double endVolts);

// The later half of the test's time, and at least its last 8 readings (all when there are fewer): the
// index of the first.
std::size_t FitWindowStart(std::span<const Reading> readings);
