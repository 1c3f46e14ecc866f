#include "projection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr std::size_t MinWindowReadings = 8;
// Averaging neighbours beyond this many points changes the fit by nothing the readings' own scatter
// does not swamp, and keeps a summary of 10^6 readings quick.
constexpr std::size_t MaxFitPoints = 4000;
constexpr int TauGridSteps = 48;
constexpr double TauLowestSpans = 0.01;
constexpr double TauHighestSpans = 20.0;

struct Point {
    double S; // days since the window's start
    double V;
};

std::vector<Point> FitPoints(std::span<const Reading> window, double start) {
    std::vector<Point> points;
    const std::size_t n = window.size();
    const std::size_t bins = std::min(n, MaxFitPoints);
    points.reserve(bins);
    for (std::size_t b = 0; b < bins; ++b) {
        const std::size_t from = b * n / bins;
        const std::size_t to = (b + 1) * n / bins;
        double s = 0;
        double v = 0;
        for (std::size_t i = from; i < to; ++i) {
            s += window[i].Days - start;
            v += window[i].Volts;
        }
        const double count = double(to - from);
        points.push_back({s / count, v / count});
    }
    return points;
}

// Symmetric 3x3 (or 2x2 in its upper corner) inverse by cofactors; false when singular.
using Matrix3 = std::array<std::array<double, 3>, 3>;

bool Invert(const Matrix3& m, int size, Matrix3& inverse) {
    if (size == 2) {
        const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
        const double scale = std::abs(m[0][0] * m[1][1]);
        if (!(std::abs(det) > 1e-12 * scale) || !std::isfinite(det)) return false;
        inverse = {};
        inverse[0][0] = m[1][1] / det;
        inverse[1][1] = m[0][0] / det;
        inverse[0][1] = inverse[1][0] = -m[0][1] / det;
        return true;
    }
    Matrix3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            c[i][j] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
        }
    const double det = m[0][0] * c[0][0] + m[0][1] * c[0][1] + m[0][2] * c[0][2];
    const double scale = std::abs(m[0][0] * m[1][1] * m[2][2]);
    if (!(std::abs(det) > 1e-12 * scale) || !std::isfinite(det)) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            inverse[i][j] = c[j][i] / det;
    return true;
}

// Straight line through (x, v) by least squares: v = a + b x. False when every x is the same.
struct LineFit {
    double A = 0;
    double B = 0;
    double Residual = 0; // sum of squared residuals
};

bool FitLine(const std::vector<Point>& points, double tau, LineFit& fit) {
    // With tau the regressor is exp(-s / tau), without it s itself.
    const auto x = [tau](const Point& p) { return tau > 0 ? std::exp(-p.S / tau) : p.S; };
    const double n = double(points.size());
    double mx = 0, mv = 0;
    for (const Point& p : points) {
        mx += x(p);
        mv += p.V;
    }
    mx /= n;
    mv /= n;
    double sxx = 0, sxv = 0, svv = 0;
    for (const Point& p : points) {
        const double dx = x(p) - mx;
        const double dv = p.V - mv;
        sxx += dx * dx;
        sxv += dx * dv;
        svv += dv * dv;
    }
    if (!(sxx > 0)) return false;
    fit.B = sxv / sxx;
    fit.A = mv - fit.B * mx;
    fit.Residual = std::max(0.0, svv - fit.B * sxv);
    return true;
}

// The Tau of the best exponential: a log-spaced sweep, then a golden-section search around the best
// step. Negative when the best lies at the top of the sweep (no bend to be seen in the window).
double BestTau(const std::vector<Point>& points, double span) {
    const double low = std::log(span * TauLowestSpans);
    const double high = std::log(span * TauHighestSpans);
    const auto residual = [&points](double logTau) {
        LineFit fit;
        return FitLine(points, std::exp(logTau), fit) ? fit.Residual
                                                      : std::numeric_limits<double>::infinity();
    };
    int best = 0;
    double bestResidual = std::numeric_limits<double>::infinity();
    for (int k = 0; k <= TauGridSteps; ++k) {
        const double r = residual(low + (high - low) * k / TauGridSteps);
        if (r < bestResidual) {
            bestResidual = r;
            best = k;
        }
    }
    if (best == TauGridSteps) return -1;
    const double step = (high - low) / TauGridSteps;
    double a = low + step * std::max(0, best - 1);
    double b = low + step * best + step;
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double c = b - ratio * (b - a);
    double d = a + ratio * (b - a);
    double rc = residual(c);
    double rd = residual(d);
    for (int i = 0; i < 60 && b - a > 1e-10; ++i) {
        if (rc < rd) {
            b = d;
            d = c;
            rd = rc;
            c = b - ratio * (b - a);
            rc = residual(c);
        } else {
            a = c;
            c = d;
            rc = rd;
            d = a + ratio * (b - a);
            rd = residual(d);
        }
    }
    return std::exp((a + b) / 2);
}

// Two standard deviations of f(params), from the Jacobian rows of the model at the points, the residual
// and the gradient of f.
double Spread(const std::vector<std::array<double, 3>>& rows, int size, double residual,
              const std::array<double, 3>& gradient) {
    const int freedom = int(rows.size()) - size;
    if (freedom <= 0) return std::numeric_limits<double>::quiet_NaN();
    Matrix3 normal{};
    for (const auto& row : rows)
        for (int i = 0; i < size; ++i)
            for (int j = 0; j < size; ++j)
                normal[i][j] += row[i] * row[j];
    Matrix3 inverse{};
    if (!Invert(normal, size, inverse)) return std::numeric_limits<double>::quiet_NaN();
    const double variance = residual / freedom;
    double sum = 0;
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j)
            sum += gradient[i] * inverse[i][j] * gradient[j];
    return 2 * std::sqrt(std::max(0.0, sum * variance));
}

bool ProjectExponential(const std::vector<Point>& points, double start, double span, double endVolts,
                        Projection& out) {
    const double tau = BestTau(points, span);
    LineFit fit;
    if (tau <= 0 || !FitLine(points, tau, fit)) return false;
    std::vector<std::array<double, 3>> rows;
    rows.reserve(points.size());
    for (const Point& p : points) {
        const double x = std::exp(-p.S / tau);
        rows.push_back({1.0, x, fit.B * x * p.S / (tau * tau)});
    }
    // A bend the readings cannot pin down (the three parameters not separable) is no fit to project by.
    const double limitSpread = Spread(rows, 3, fit.Residual, {1, 0, 0});
    if (std::isnan(limitSpread)) return false;

    out.Fitted = Projection::Model::Exponential;
    out.Limit = fit.A;
    out.LimitUncertainty = limitSpread;
    out.TauDays = tau;
    const double ratio = (endVolts - fit.A) / fit.B;
    const double lastX = std::exp(-points.back().S / tau);
    if (!(ratio > 0) || ratio >= lastX) {
        // A curve that falls towards a level at or above the end voltage, or rises, never gets there.
        out.Result = Projection::Outcome::NotReached;
        if (ratio >= lastX && fit.B > 0) {
            // The fitted curve is already below: it reaches the end voltage within the next readings.
            out.Result = Projection::Outcome::Projected;
            out.Days = start + points.back().S;
        }
        return true;
    }
    out.Result = Projection::Outcome::Projected;
    out.Days = start - tau * std::log(ratio);
    out.Uncertainty =
        Spread(rows, 3, fit.Residual, {tau / (endVolts - fit.A), tau / fit.B, -std::log(ratio)});
    return true;
}

void ProjectLinear(const std::vector<Point>& points, double start, double endVolts, Projection& out) {
    LineFit fit;
    if (!FitLine(points, 0, fit)) return;
    out.Fitted = Projection::Model::Linear;
    out.SlopePerDay = fit.B;
    if (!(fit.B < 0)) {
        out.Result = Projection::Outcome::NotReached;
        return;
    }
    std::vector<std::array<double, 3>> rows;
    rows.reserve(points.size());
    for (const Point& p : points)
        rows.push_back({1.0, p.S, 0.0});
    const double s = (endVolts - fit.A) / fit.B;
    out.Result = Projection::Outcome::Projected;
    out.Days = start + std::max(s, points.back().S);
    out.Uncertainty = Spread(rows, 2, fit.Residual, {-1 / fit.B, -s / fit.B, 0});
}

} // namespace

std::size_t FitWindowStart(std::span<const Reading> readings) {
    if (readings.empty()) return 0;
    const double first = readings.front().Days;
    const double last = readings.back().Days;
    const double from = first + (last - first) / 2;
    std::size_t k = readings.size();
    while (k > 0 && readings[k - 1].Days >= from)
        --k;
    const std::size_t atLeast = readings.size() > MinWindowReadings ? readings.size() - MinWindowReadings : 0;
    return std::min(k, atLeast);
}

Projection ProjectEndVoltage(std::span<const Reading> readings, double endVolts) {
    Projection out;
    if (readings.size() < 3 || !std::isfinite(endVolts)) return out;
    if (readings.back().Volts <= endVolts) {
        out.Result = Projection::Outcome::AlreadyReached;
        out.Days = readings.back().Days;
        return out;
    }
    const std::span<const Reading> window = readings.subspan(FitWindowStart(readings));
    const double start = window.front().Days;
    const std::vector<Point> points = FitPoints(window, start);
    out.WindowStart = start;
    out.WindowReadings = qsizetype(window.size());
    const double span = points.back().S - points.front().S;
    if (!(span > 0)) return out;
    const Projection unprojected = out;
    // Readings far past any instrument's range (a file made by hand) overflow the fit's sums: then
    // nothing is projected rather than a fit or a time that is no number.
    const auto sound = [&unprojected](const Projection& p) {
        const bool finite = std::isfinite(p.SlopePerDay) && std::isfinite(p.Limit) &&
                            std::isfinite(p.TauDays) &&
                            (p.Result != Projection::Outcome::Projected || std::isfinite(p.Days));
        return finite ? p : unprojected;
    };
    if (points.size() >= 5 && ProjectExponential(points, start, span, endVolts, out)) return sound(out);
    out = unprojected;
    ProjectLinear(points, start, endVolts, out);
    return sound(out);
}
