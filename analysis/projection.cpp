#include "analysis/projection.h"

#include "analysis/curvefamily.h"
#include "analysis/modelforms.h"

#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr std::size_t MinWindowReadings = 8;
// Averaging neighbours beyond this many points changes the fit by nothing the readings' own scatter
// does not swamp, and keeps a summary of 10^6 readings quick.
constexpr std::size_t MaxFitPoints = 2000;
// The results file keeps millivolts: readings are rounded by up to half of one, a scatter of
// 1 mV / sqrt(12) that a fit to exact numbers must not take for certainty.
constexpr double Resolution = 0.001;
// A departure from the curve is told when a test of the residuals finds it at this level (and, for
// readings that hardly scatter, when it is larger than their rounding could make it).
constexpr double DepartureLevel = 0.01;
constexpr double DepartureAtLeast = Resolution / 2;
// A reading far off the curve of the others: at this level across all readings of the window, of
// which at most one in a hundred is left out.
constexpr double OutlierLevel = 0.01;
// A rise between neighbouring readings that self-discharge cannot make: the object was changed or
// charged. The three readings after it all stand this far above the three before it.
constexpr double RiseAtLeast = 0.010;
constexpr double RiseNoises = 8;
constexpr std::size_t RiseSide = 3;

using Policy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;
using StudentT = boost::math::students_t_distribution<double, Policy>;
using FisherF = boost::math::fisher_f_distribution<double, Policy>;

double TwoSidedT(double dof) {
    return boost::math::quantile(boost::math::complement(StudentT(dof), (1 - ProjectionLevel) / 2));
}

double TailT(double dof, double t) {
    return boost::math::cdf(boost::math::complement(StudentT(dof), std::abs(t)));
}

struct FitPoints {
    std::vector<CurvePoint> Points;
    std::vector<std::size_t> Counts; // readings in each point
};

FitPoints Bin(std::span<const Reading> window, double start) {
    FitPoints fit;
    const std::size_t n = window.size();
    const std::size_t bins = std::min(n, MaxFitPoints);
    fit.Points.reserve(bins);
    fit.Counts.reserve(bins);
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
        fit.Points.push_back({s / count, v / count});
        fit.Counts.push_back(to - from);
    }
    return fit;
}

using Column = std::vector<double>;

// An orthonormal basis of the columns, each taken against those before it (Gram-Schmidt twice);
// columns that add nothing are dropped.
std::vector<Column> Orthonormal(const std::vector<Column>& columns) {
    std::vector<Column> basis;
    for (Column c : columns) {
        double before = 0;
        for (double x : c)
            before += x * x;
        for (int pass = 0; pass < 2; ++pass)
            for (const Column& q : basis) {
                double dot = 0;
                for (std::size_t i = 0; i < c.size(); ++i)
                    dot += q[i] * c[i];
                for (std::size_t i = 0; i < c.size(); ++i)
                    c[i] -= dot * q[i];
            }
        double norm = 0;
        for (double x : c)
            norm += x * x;
        if (!(norm > 1e-20 * before) || !std::isfinite(norm)) continue;
        const double scale = 1 / std::sqrt(norm);
        for (double& x : c)
            x *= scale;
        basis.push_back(std::move(c));
    }
    return basis;
}

double SquaredSum(const Column& c) {
    double sum = 0;
    for (double x : c)
        sum += x * x;
    return sum;
}

// What is left of y outside the span of the basis.
Column Remainder(const std::vector<Column>& basis, Column y) {
    for (const Column& q : basis) {
        double dot = 0;
        for (std::size_t i = 0; i < y.size(); ++i)
            dot += q[i] * y[i];
        for (std::size_t i = 0; i < y.size(); ++i)
            y[i] -= dot * q[i];
    }
    return y;
}

// The fit's tangent directions at its parameters: A, B and K.
std::vector<Column> Tangent(const std::vector<CurvePoint>& points, const CurveFit& fit) {
    std::vector<Column> columns(3, Column(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        columns[0][i] = 1;
        columns[1][i] = CurveShape(points[i].S, fit.K);
        columns[2][i] = fit.B * CurveShapeByK(points[i].S, fit.K);
    }
    return columns;
}

struct WindowFit {
    bool Made = false;
    Projection::Reason Why = Projection::Reason::TooFewReadings;
    std::vector<CurvePoint> Points;
    std::vector<std::size_t> Counts;
    CurveFit Best;
    double Variance = 0; // of a point about the curve
    double Dof = 0;
    double ReadingsPerPoint = 1;
    qsizetype Excluded = 0;
    std::vector<CurvePoint> LeftOut;
    bool LastOff = false;
    double LastOffVolts = 0;
    Projection::Departure Misfit;
    bool Departs = false;
};

double FloorVariance(double readingsPerPoint) {
    return Resolution * Resolution / 12 / readingsPerPoint;
}

// Leaves out the point farthest off the curve while it is an outlier for the others; true when one was.
bool LeaveOutOutlier(WindowFit& w) {
    const std::size_t n = w.Points.size();
    const double dof = double(n) - 3;
    if (dof < 3) return false;
    const std::vector<Column> basis = Orthonormal(Tangent(w.Points, w.Best));
    std::size_t worst = n;
    double worstT = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double h = 0;
        for (const Column& q : basis)
            h += q[i] * q[i];
        if (!(h < 0.999)) continue;
        const double r = w.Points[i].V - w.Best.At(w.Points[i].S);
        const double others =
            std::max((w.Best.Rss - r * r / (1 - h)) / (dof - 1), FloorVariance(w.ReadingsPerPoint));
        const double t = r / std::sqrt(others * (1 - h));
        if (std::abs(t) > std::abs(worstT)) {
            worstT = t;
            worst = i;
        }
    }
    if (worst == n || !(TailT(dof - 1, worstT) * 2 * double(n) < OutlierLevel)) return false;
    if (worst == n - 1) {
        w.LastOff = true;
        w.LastOffVolts = w.Points[worst].V - w.Best.At(w.Points[worst].S);
    }
    w.Excluded += qsizetype(w.Counts[worst]);
    w.LeftOut.push_back(w.Points[worst]);
    w.Points.erase(w.Points.begin() + std::ptrdiff_t(worst));
    w.Counts.erase(w.Counts.begin() + std::ptrdiff_t(worst));
    return true;
}

// An F test of the residuals against `extra` directions beyond the fit's own: the p-value and the
// misfit they explain (root mean square per point).
Projection::Departure TestAlong(const WindowFit& w, const std::vector<Column>& extra) {
    const std::size_t n = w.Points.size();
    std::vector<Column> columns = Tangent(w.Points, w.Best);
    columns.insert(columns.end(), extra.begin(), extra.end());
    const std::vector<Column> basis = Orthonormal(columns);
    Column residuals(n);
    for (std::size_t i = 0; i < n; ++i)
        residuals[i] = w.Points[i].V - w.Best.At(w.Points[i].S);
    const double before = SquaredSum(residuals);
    const double after = SquaredSum(Remainder(basis, residuals));
    const double added = double(basis.size()) - 3;
    const double dof = double(n) - double(basis.size());
    Projection::Departure d;
    if (added < 1 || dof < 2) return d;
    const double explained = std::max(0.0, before - after);
    const double f = (explained / added) / std::max(after / dof, FloorVariance(w.ReadingsPerPoint));
    d.PValue = boost::math::cdf(boost::math::complement(FisherF(added, dof), f));
    d.RmsVolts = std::sqrt(explained / double(n));
    return d;
}

// Two tests of the residuals, each at half the level: smooth bends the curve cannot follow (a second
// process, a drift: the cubic and quartic over the window), and runs of consecutive points off the
// curve (a step: the means of up to ten groups).
void TestResiduals(WindowFit& w) {
    const std::size_t n = w.Points.size();
    if (n < MinProjectionReadings + 2) return;
    const double first = w.Points.front().S;
    const double span = w.Points.back().S - first;
    std::vector<Column> smooth(2, Column(n));
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 2 * (w.Points[i].S - first) / span - 1;
        smooth[0][i] = (5 * x * x * x - 3 * x) / 2;
        smooth[1][i] = (35 * x * x * x * x - 30 * x * x + 3) / 8;
    }
    const std::size_t groups = std::clamp<std::size_t>(n / 5, 3, 10);
    std::vector<Column> runs;
    for (std::size_t g = 1; g < groups; ++g) {
        Column indicator(n, 0.0);
        for (std::size_t i = g * n / groups; i < (g + 1) * n / groups; ++i)
            indicator[i] = 1;
        runs.push_back(std::move(indicator));
    }
    // Residuals of numbers rounded to the millivolt and hardly scattered are the rounding's pattern,
    // not the object's: below half a millivolt of scatter, only a misfit above that counts.
    const bool rounded = std::sqrt(w.Variance * w.ReadingsPerPoint) < Resolution / 2;
    for (const std::vector<Column>* directions : {&smooth, &runs}) {
        const Projection::Departure d = TestAlong(w, *directions);
        const bool departs = d.PValue < DepartureLevel / 2 && (!rounded || d.RmsVolts >= DepartureAtLeast);
        if (departs && (!w.Departs || d.PValue < w.Misfit.PValue)) w.Misfit = d;
        w.Departs = w.Departs || departs;
        if (!w.Departs && d.PValue < w.Misfit.PValue) w.Misfit = d;
    }
}

WindowFit FitWindow(std::span<const Reading> window, double start) {
    WindowFit w;
    if (window.size() < MinProjectionReadings) return w;
    FitPoints binned = Bin(window, start);
    w.Points = std::move(binned.Points);
    w.Counts = std::move(binned.Counts);
    w.ReadingsPerPoint = double(window.size()) / double(w.Points.size());
    if (!(w.Points.back().S - w.Points.front().S > 0)) {
        w.Why = Projection::Reason::OneInstant;
        return w;
    }
    const std::size_t mostLeftOut = std::max<std::size_t>(1, w.Points.size() / 100);
    for (std::size_t round = 0;; ++round) {
        w.Best = CurveFamily(w.Points).Best();
        if (!w.Best.Finite()) {
            w.Why = Projection::Reason::NoNumbers;
            return w;
        }
        if (round == mostLeftOut || w.Points.size() <= MinProjectionReadings || !LeaveOutOutlier(w)) break;
    }
    w.Dof = double(w.Points.size()) - 3;
    w.Variance = std::max(w.Best.Rss / w.Dof, FloorVariance(w.ReadingsPerPoint));
    TestResiduals(w);
    w.Made = true;
    w.Why = w.Departs ? Projection::Reason::DepartsFromCurve : Projection::Reason::None;
    return w;
}

// The last rise that self-discharge cannot make: the index of the first reading after it, 0 for none.
std::size_t AfterLastRise(std::span<const Reading> readings, Projection& out) {
    const std::size_t n = readings.size();
    if (n < 2 * RiseSide + 1) return 0;
    // The readings' scatter, from neighbours' differences (robust: the median's spread).
    std::vector<double> steps;
    steps.reserve(n - 1);
    for (std::size_t i = 1; i < n; ++i)
        steps.push_back(readings[i].Volts - readings[i - 1].Volts);
    const auto middle = steps.begin() + std::ptrdiff_t(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    const double median = *middle;
    for (double& d : steps)
        d = std::abs(d - median);
    std::nth_element(steps.begin(), middle, steps.end());
    const double noise = 1.4826 * *middle / std::sqrt(2.0);
    const double atLeast = std::max(RiseAtLeast, RiseNoises * noise);
    for (std::size_t i = n - RiseSide; i >= RiseSide; --i) {
        double highestBefore = -Infinity, lowestAfter = Infinity;
        for (std::size_t j = i - RiseSide; j < i; ++j)
            highestBefore = std::max(highestBefore, readings[j].Volts);
        for (std::size_t j = i; j < i + RiseSide; ++j)
            lowestAfter = std::min(lowestAfter, readings[j].Volts);
        if (lowestAfter - highestBefore > atLeast) {
            out.RoseOnce = true;
            out.StepUp.AtDays = readings[i].Days;
            out.StepUp.Volts = lowestAfter - highestBefore;
            return i;
        }
    }
    return 0;
}

void Decide(const WindowFit& w, double start, double lastDays, double spacingDays, double endVolts,
            Projection& out) {
    CurveFamily family(w.Points);
    const double threshold = w.Best.Rss + std::pow(TwoSidedT(w.Dof), 2) * w.Variance;
    family.Focus(w.Best, threshold);
    const CurveFit line = family.FitAt(0);
    out.BendShown = w.Best.K > 0 && line.Rss > threshold;
    const CurveFit& model = out.BendShown ? w.Best : line;
    out.Fitted = out.BendShown ? Projection::Model::Exponential : Projection::Model::Linear;
    out.NoiseVolts = std::sqrt(w.Variance * w.ReadingsPerPoint);
    const double sLast = lastDays - start;
    out.SlopePerDay = model.B * std::exp(-model.K * sLast);
    if (out.BendShown) {
        out.TauDays = 1 / model.K;
        out.Limit = model.A + model.B / model.K;
    }
    const auto [limitLow, limitHigh] = family.LimitRange(threshold);
    out.LimitLow = limitLow;
    out.LimitHigh = limitHigh;

    const CrossingRange range = family.Crossings(endVolts, threshold);
    const double estimate = model.Crossing(endVolts);
    if (!range.AnyFinite) {
        out.Result = Projection::Outcome::NotReached;
        return;
    }
    // In instrument days, so that the interval starts at the last reading's time exactly, not at a
    // rounding of it.
    out.Days = std::isfinite(estimate) ? std::max(start + estimate, lastDays) : std::nan("");
    out.LowDays = std::max(start + range.Low, lastDays);
    if (range.AnyNever) {
        out.Result = Projection::Outcome::MayNotBeReached;
        out.HighDays = Infinity;
        return;
    }
    out.Result = Projection::Outcome::Projected;
    if (!(start + range.High > out.LowDays)) {
        // Every curve that fits is below the end voltage by now; the readings have yet to show it.
        out.Due = true;
        out.Days = out.LowDays;
        out.HighDays = lastDays + spacingDays;
        return;
    }
    out.HighDays = start + range.High;
    if (!std::isfinite(out.Days)) out.Days = out.LowDays;
    out.Days = std::clamp(out.Days, out.LowDays, out.HighDays);
}

// A form is plausible while its weight is at least this share of the best form's: an AICc difference
// of 6, beyond which the readings give a form little support.
constexpr double PlausibleDelta = 6;

// Every form fitted to the window's points with its AICc weight; the slope at the last reading with its
// standard uncertainty from the stated form.
void FitForms(const WindowFit& w, double start, double lastDays, double endVolts, Projection& out) {
    const double floor = FloorVariance(w.ReadingsPerPoint);
    const std::size_t n = w.Points.size();
    double best = Infinity;
    std::vector<FormFit> fits;
    for (FormKind kind : AllForms) {
        FormFit fit = kind == FormKind::Exponential ? ExponentialForm(w.Best, w.Points, floor)
                                                    : FitForm(kind, w.Points, floor);
        if (!fit.Made) continue;
        Projection::ModelForm m;
        m.Name = FormName(kind);
        m.Parameters = FormParameters(kind);
        m.Aicc = Aicc(fit.Rss, n, m.Parameters, floor);
        m.Origin = start;
        m.Values = fit.Values;
        m.Covariance = fit.Covariance;
        m.Dof = fit.Dof;
        const double sLast = lastDays - start;
        const double crossing = FirstAtOrBelow([&fit](double s) { return fit.At(s); }, endVolts, sLast,
                                               sLast + 1e4 * std::max(out.ObservedSpanDays, 1.0));
        m.CrossingDays = start + crossing;
        if (!std::isfinite(m.Aicc)) continue;
        best = std::min(best, m.Aicc);
        out.Models.push_back(std::move(m));
        fits.push_back(std::move(fit));
    }
    double sum = 0;
    for (Projection::ModelForm& m : out.Models) {
        m.Weight = std::exp(-(m.Aicc - best) / 2);
        m.Plausible = m.Aicc - best <= PlausibleDelta;
        sum += m.Weight;
    }
    for (Projection::ModelForm& m : out.Models)
        m.Weight /= sum;
    // The slope's uncertainty from the stated form's covariance, by the difference of its gradient.
    const QString stated = out.Fitted == Projection::Model::Exponential ? FormName(FormKind::Exponential)
                                                                        : FormName(FormKind::Line);
    for (const Projection::ModelForm& m : out.Models) {
        if (m.Name != stated) continue;
        const FormKind kind = *FormNamed(m.Name);
        const std::size_t p = m.Values.size();
        const double s = lastDays - start;
        const double h = std::max(out.ObservedSpanDays, 1e-6) * 1e-4;
        std::vector<double> up(p), down(p);
        FormGradient(kind, m.Values, s + h, up);
        FormGradient(kind, m.Values, s - h, down);
        double var = 0;
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = 0; j < p; ++j)
                var += (up[i] - down[i]) * m.Covariance[i * p + j] * (up[j] - down[j]);
        out.SlopeUncertaintyPerDay = std::sqrt(std::max(0.0, var)) / (2 * h);
    }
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
    out.Days = out.LowDays = out.HighDays = std::nan("");
    if (readings.size() < 3) return out;
    if (!std::isfinite(endVolts)) {
        out.Why = Projection::Reason::NoNumbers;
        return out;
    }
    if (readings.back().Volts <= endVolts) {
        out.Result = Projection::Outcome::AlreadyReached;
        out.Why = Projection::Reason::None;
        out.Days = readings.back().Days;
        return out;
    }
    const std::span<const Reading> tail = readings.subspan(AfterLastRise(readings, out));
    const std::span<const Reading> half = tail.subspan(FitWindowStart(tail));
    // The whole test (after any rise) when one curve fits it all: a bend shows best over the longest
    // time. Otherwise its later half, the object's present behaviour.
    std::span<const Reading> used = tail;
    WindowFit w = FitWindow(tail, tail.empty() ? 0 : tail.front().Days);
    if (w.Made && w.Departs && half.size() < tail.size()) {
        WindowFit later = FitWindow(half, half.front().Days);
        if (later.Made || later.Why != Projection::Reason::TooFewReadings) {
            w = std::move(later);
            used = half;
        }
    }
    out.WholeTest = used.size() == readings.size();
    out.LaterHalf = used.size() < tail.size();
    if (!used.empty()) out.WindowStart = used.front().Days;
    out.WindowReadings = qsizetype(used.size());
    out.ExcludedReadings = w.Excluded;
    out.LastReadingOff = w.LastOff;
    out.LastReadingOffVolts = w.LastOffVolts;
    out.Misfit = w.Misfit;
    out.Departs = w.Departs;
    out.Why = w.Why;
    if (!w.Made || w.Departs) {
        out.Result = Projection::Outcome::CannotProject;
        return out;
    }
    const double spacing = (used.back().Days - used.front().Days) / double(used.size() - 1);
    out.ObservedSpanDays = used.back().Days - used.front().Days;
    for (const CurvePoint& left : w.LeftOut)
        out.Excluded.push_back({out.WindowStart + left.S, left.V, QStringLiteral("далеко от кривой")});
    Decide(w, out.WindowStart, readings.back().Days, spacing, endVolts, out);
    FitForms(w, out.WindowStart, readings.back().Days, endVolts, out);
    if (std::isfinite(out.Days) && out.ObservedSpanDays > 0)
        out.HorizonRatio = (out.Days - readings.back().Days) / out.ObservedSpanDays;
    const bool finite =
        std::isfinite(out.Limit) && std::isfinite(out.SlopePerDay) && std::isfinite(out.TauDays) &&
        (out.Result != Projection::Outcome::Projected ||
         (std::isfinite(out.Days) && std::isfinite(out.LowDays) && std::isfinite(out.HighDays)));
    if (!finite) {
        // Readings far past any range (a file made by hand) overflow the fit's sums: nothing is
        // projected rather than a time that is no number.
        Projection none;
        none.Why = Projection::Reason::NoNumbers;
        none.Days = none.LowDays = none.HighDays = std::nan("");
        none.WindowStart = out.WindowStart;
        none.WindowReadings = out.WindowReadings;
        return none;
    }
    return out;
}
