#pragma once

#include "analysis/curvefamily.h"

#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <vector>

// The competing forms of a self-discharge curve, s in days from the fit's first reading:
//   line         A + B s
//   exponential  A + B (1 - exp(-K s)) / K, K >= 0 (the line at K = 0)
//   exp_leak     A + B exp(-s / tau) - c s          (a settling plus a steady leak)
//   log_leak     A - b ln(1 + s / t0) - c s         (a logarithmic relaxation plus a leak)
//   diffusion    A - m sqrt(s) + R exp(-s / tau)    (a diffusion-limited fall after a redistribution)
// Each is linear in its parameters but one: that one (K, or the logarithm of tau or t0) is swept over
// a grid spanning the window and refined, and the rest follow by least squares at each step.
enum class FormKind { Line, Exponential, ExpLeak, LogLeak, Diffusion };

inline constexpr FormKind AllForms[] = {FormKind::Line, FormKind::Exponential, FormKind::ExpLeak,
                                        FormKind::LogLeak, FormKind::Diffusion};

QString FormName(FormKind kind);
std::optional<FormKind> FormNamed(const QString& name);
int FormParameters(FormKind kind);

double FormValue(FormKind kind, std::span<const double> values, double s);
// d value / d values at s, into `gradient` (FormParameters(kind) long).
void FormGradient(FormKind kind, std::span<const double> values, double s, std::span<double> gradient);
// Standard uncertainty of the curve at s from the parameters' covariance (row-major).
double FormStandardError(FormKind kind, std::span<const double> values, std::span<const double> covariance,
                         double s);

struct FormFit {
    FormKind Kind = FormKind::Line;
    bool Made = false;
    std::vector<double> Values;
    std::vector<double> Covariance;
    double Rss = 0;
    double Variance = 0; // of a point about the curve, at least the floor given
    double Dof = 0;
    double At(double s) const { return FormValue(Kind, Values, s); }
};

// The least-squares curve of one form; `floorVariance` is the least variance a point is given (the
// rounding of the readings). Not made when the points cannot carry the form's parameters.
FormFit FitForm(FormKind kind, std::span<const CurvePoint> points, double floorVariance);
// The same when the exponential family's best curve is known already.
FormFit ExponentialForm(const CurveFit& best, std::span<const CurvePoint> points, double floorVariance);

// The small-sample information criterion of a fit of `parameters` to n points (the scatter counted as
// one more parameter).
double Aicc(double rss, std::size_t n, int parameters, double floorVariance);

// The first s from `from` on at which `value(s)` is at or below `volts`, searched out to `to`:
// +infinity when it stays above.
double FirstAtOrBelow(const std::function<double(double)>& value, double volts, double from, double to);
