#include "analysis/projection.h"

#include "analysis/curvefamily.h"
#include "analysis/modelforms.h"

#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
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

// The fit's tangent directions at its parameters.
std::vector<Column> Tangent(const std::vector<CurvePoint>& points, const FormFit& fit) {
    const std::size_t p = fit.Values.size();
    std::vector<Column> columns(p, Column(points.size()));
    std::vector<double> gradient(p);
    for (std::size_t i = 0; i < points.size(); ++i) {
        FormGradient(fit.Kind, fit.Values, points[i].S, gradient);
        for (std::size_t j = 0; j < p; ++j)
            columns[j][i] = gradient[j];
    }
    return columns;
}

struct WindowFit {
    bool Made = false;
    Projection::Reason Why = Projection::Reason::TooFewReadings;
    std::vector<CurvePoint> Points;
    std::vector<std::size_t> Counts;
    CurveFit Best;       // of the exponential family
    double Variance = 0; // of a point about the family's best curve
    double Dof = 0;
    // Every form fitted, with its AICc, and the one the readings support best: the curve against which
    // readings are judged far off and the residuals tested.
    std::vector<FormFit> Forms;
    std::vector<double> Aiccs;
    std::size_t Stated = 0;
    // The family over the window's points, made with the fit and focused once its threshold is known.
    mutable std::shared_ptr<CurveFamily> Family;
    mutable bool Focused = false;
    mutable std::pair<double, double> LimitRange; // of the focused family, at the window's threshold
    double Start = 0;                             // instrument days of S = 0
    bool WithCycle = false;                       // a daily cycle is among the residuals' own directions
    const FormFit& StatedForm() const { return Forms[Stated]; }
    double ReadingsPerPoint = 1;
    qsizetype Excluded = 0;
    std::vector<CurvePoint> LeftOut;
    std::vector<std::size_t> LeftOutCounts;
    bool LastOff = false;
    double LastOffVolts = 0;
    Projection::Departure Misfit;
    bool Departs = false;
};

double FloorVariance(double readingsPerPoint) {
    return Resolution * Resolution / 12 / readingsPerPoint;
}

// Fits every form to the window's points; false when none could be made.
bool FitAllForms(WindowFit& w) {
    const double floor = FloorVariance(w.ReadingsPerPoint);
    w.Forms.clear();
    w.Aiccs.clear();
    for (FormKind kind : AllForms) {
        FormFit fit = kind == FormKind::Exponential ? ExponentialForm(w.Best, w.Points, floor)
                                                    : FitForm(kind, w.Points, floor);
        if (!fit.Made) continue;
        const double aicc = Aicc(fit.Rss, w.Points.size(), FormParameters(kind), floor);
        if (!std::isfinite(aicc)) continue;
        w.Aiccs.push_back(aicc);
        w.Forms.push_back(std::move(fit));
    }
    if (w.Forms.empty()) return false;
    w.Stated = std::size_t(std::min_element(w.Aiccs.begin(), w.Aiccs.end()) - w.Aiccs.begin());
    return true;
}

enum class OutlierStep {
    None,    // no point is an outlier for the others
    LeftOut, // the point farthest off the curve was left out
    PutBack, // it lay beside a point left out before, off on the same side: a run, put back whole
};

// Leaves out the point farthest off the curve while it is an outlier for the others.
OutlierStep LeaveOutOutlier(WindowFit& w) {
    const std::size_t n = w.Points.size();
    const FormFit& form = w.StatedForm();
    const double dof = double(n) - double(form.Values.size());
    if (dof < 3) return OutlierStep::None;
    const std::vector<Column> basis = Orthonormal(Tangent(w.Points, form));
    std::vector<double> studentized(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        double h = 0;
        for (const Column& q : basis)
            h += q[i] * q[i];
        if (!(h < 0.999)) continue;
        const double r = w.Points[i].V - form.At(w.Points[i].S);
        const double others =
            std::max((form.Rss - r * r / (1 - h)) / (dof - 1), FloorVariance(w.ReadingsPerPoint));
        studentized[i] = r / std::sqrt(others * (1 - h));
    }
    const double beyond =
        boost::math::quantile(boost::math::complement(StudentT(dof - 1), OutlierLevel / (2 * double(n))));
    std::size_t worst = n;
    double worstT = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A run of neighbours off the curve on the same side is the object's behaviour (a settling the
        // form does not follow), not a glitch: none of it is left out.
        const auto alongside = [&](std::size_t j) {
            return std::abs(studentized[j]) > beyond / 2 && studentized[j] * studentized[i] > 0;
        };
        if ((i > 0 && alongside(i - 1)) || (i + 1 < n && alongside(i + 1))) continue;
        if (std::abs(studentized[i]) > std::abs(worstT)) {
            worstT = studentized[i];
            worst = i;
        }
    }
    if (worst == n || !(std::abs(worstT) > beyond)) return OutlierStep::None;
    // A point left out before that was this one's neighbour, off the curve on the same side, makes the
    // two a run: the first of a settling (its first point left out, the next one is then the first and
    // as far off) is put back, and nothing more is left out.
    const double before = worst > 0 ? w.Points[worst - 1].S : -Infinity;
    const double after = worst + 1 < n ? w.Points[worst + 1].S : Infinity;
    for (std::size_t k = 0; k < w.LeftOut.size(); ++k) {
        const CurvePoint left = w.LeftOut[k];
        if (!(left.S > before && left.S < after) || (left.V - form.At(left.S)) * worstT <= 0) continue;
        const auto at = std::lower_bound(w.Points.begin(), w.Points.end(), left.S,
                                         [](const CurvePoint& p, double s) { return p.S < s; });
        const std::ptrdiff_t index = at - w.Points.begin();
        if (at == w.Points.end()) {
            w.LastOff = false;
            w.LastOffVolts = 0;
        }
        w.Points.insert(at, left);
        w.Counts.insert(w.Counts.begin() + index, w.LeftOutCounts[k]);
        w.Excluded -= qsizetype(w.LeftOutCounts[k]);
        w.LeftOut.erase(w.LeftOut.begin() + std::ptrdiff_t(k));
        w.LeftOutCounts.erase(w.LeftOutCounts.begin() + std::ptrdiff_t(k));
        return OutlierStep::PutBack;
    }
    if (worst == n - 1) {
        w.LastOff = true;
        w.LastOffVolts = w.Points[worst].V - form.At(w.Points[worst].S);
    }
    w.Excluded += qsizetype(w.Counts[worst]);
    w.LeftOut.push_back(w.Points[worst]);
    w.LeftOutCounts.push_back(w.Counts[worst]);
    w.Points.erase(w.Points.begin() + std::ptrdiff_t(worst));
    w.Counts.erase(w.Counts.begin() + std::ptrdiff_t(worst));
    return OutlierStep::LeftOut;
}

// An F test of the residuals against `extra` directions beyond the fit's own: the p-value and the
// misfit they explain (root mean square per point).
Projection::Departure TestAlong(const WindowFit& w, const std::vector<Column>& extra) {
    const std::size_t n = w.Points.size();
    const FormFit& form = w.StatedForm();
    std::vector<Column> columns = Tangent(w.Points, form);
    if (w.WithCycle) {
        // A daily cycle found in the readings is theirs, not a departure from the curve.
        Column sine(n), cosine(n);
        for (std::size_t i = 0; i < n; ++i) {
            sine[i] = std::sin(2 * std::numbers::pi * (w.Start + w.Points[i].S));
            cosine[i] = std::cos(2 * std::numbers::pi * (w.Start + w.Points[i].S));
        }
        columns.push_back(std::move(sine));
        columns.push_back(std::move(cosine));
    }
    const std::vector<Column> ownBasis = Orthonormal(columns);
    const double own = double(ownBasis.size());
    columns.insert(columns.end(), extra.begin(), extra.end());
    const std::vector<Column> basis = Orthonormal(columns);
    Column residuals(n);
    for (std::size_t i = 0; i < n; ++i)
        residuals[i] = w.Points[i].V - form.At(w.Points[i].S);
    const double before = SquaredSum(Remainder(ownBasis, residuals));
    const double after = SquaredSum(Remainder(basis, residuals));
    const double added = double(basis.size()) - own;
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
    const bool rounded = std::sqrt(w.StatedForm().Variance * w.ReadingsPerPoint) < Resolution / 2;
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
    w.Start = start;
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
        w.Family = std::make_shared<CurveFamily>(w.Points);
        w.Best = w.Family->Best();
        if (!w.Best.Finite() || !FitAllForms(w)) {
            w.Why = Projection::Reason::NoNumbers;
            return w;
        }
        if (round >= mostLeftOut || w.Points.size() <= MinProjectionReadings) break;
        const OutlierStep step = LeaveOutOutlier(w);
        if (step == OutlierStep::None) break;
        // After a point put back, one more fit and no more leaving out.
        if (step == OutlierStep::PutBack) round = mostLeftOut - 1;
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
    const double threshold = w.Best.Rss + std::pow(TwoSidedT(w.Dof), 2) * w.Variance;
    // Built once a window: the crossings of several voltages are asked of it.
    if (!w.Focused) {
        w.Family->Focus(w.Best, threshold);
        w.LimitRange = w.Family->LimitRange(threshold);
        w.Focused = true;
    }
    const CurveFamily& family = *w.Family;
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
    const auto [limitLow, limitHigh] = w.LimitRange;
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

// A form is plausible while its AICc is within this of the best form's (a weight of at least a twentieth
// of the best's): beyond it the readings give a form little support.
constexpr double PlausibleDelta = 6;
// A reading dips below the curve by this many scatters at the earliest, a daily cycle's trough beside.
constexpr double DipScatters = 3;
// A daily cycle is told when a 24-hour sine in the residuals is found at this level, at least half a
// millivolt (less is within the file's rounding), over two days or more read at least six times a day.
constexpr double CycleLevel = 0.001;
constexpr double CycleAtLeast = Resolution / 2;
// Where the plausible forms are fitted again, in parts of the window's span left out at its start: a
// settling over within the first thirty-second, and the later half.
constexpr double LaterStarts[] = {1.0 / 32, 1.0 / 2};

// The forms with their AICc weights, into the projection.
void ListForms(const WindowFit& w, double start, Projection& out) {
    const double best = *std::min_element(w.Aiccs.begin(), w.Aiccs.end());
    double sum = 0;
    for (std::size_t i = 0; i < w.Forms.size(); ++i) {
        const FormFit& fit = w.Forms[i];
        Projection::ModelForm m;
        m.Name = FormName(fit.Kind);
        m.Parameters = FormParameters(fit.Kind);
        m.Aicc = w.Aiccs[i];
        m.Weight = std::exp(-(m.Aicc - best) / 2);
        m.Plausible = m.Aicc - best <= PlausibleDelta;
        m.Origin = start;
        m.Values = fit.Values;
        m.Covariance = fit.Covariance;
        m.Dof = fit.Dof;
        sum += m.Weight;
        out.Models.push_back(std::move(m));
    }
    for (Projection::ModelForm& m : out.Models)
        m.Weight /= sum;
}

// Where the plausible forms cross `volts` after the last reading (days from the window's start): the
// family's profile interval while a line or an exponential is plausible, each other plausible form's
// 95 % band, and the model-averaged curve's crossing.
struct Range {
    bool AnyFinite = false;
    bool AnyNever = false;
    double Low = Infinity;
    double High = -Infinity;
    double Estimate = std::nan("");
    bool Due = false;
};

Range CrossingsOf(const WindowFit& w, const Projection& forms, double start, double lastDays, double spacing,
                  double volts, Projection* family) {
    Range range;
    const double sLast = lastDays - start;
    const double far = sLast + 1e3 * std::max(forms.ObservedSpanDays, 1e-3);
    bool familyPlausible = false;
    double weights = 0;
    std::vector<std::pair<FormKind, const Projection::ModelForm*>> plausible;
    for (const Projection::ModelForm& m : forms.Models) {
        if (!m.Plausible) continue;
        const FormKind kind = *FormNamed(m.Name);
        if (kind == FormKind::Line || kind == FormKind::Exponential) {
            familyPlausible = true;
            continue;
        }
        plausible.emplace_back(kind, &m);
        weights += m.Weight;
    }
    if (familyPlausible) {
        Projection scratch = forms;
        Projection& f = family ? *family : scratch;
        Decide(w, start, lastDays, spacing, volts, f);
        if (f.Result != Projection::Outcome::NotReached) {
            range.AnyFinite = true;
            range.Low = f.LowDays - start;
            range.High = f.Result == Projection::Outcome::Projected ? f.HighDays - start : range.Low;
            range.Due = f.Due;
        }
        range.AnyNever = f.Result != Projection::Outcome::Projected;
        range.Estimate = f.Days - start;
    }
    for (const auto& [kind, m] : plausible) {
        const double t = TwoSidedT(m->Dof);
        const auto band = [kind, m, t](double sign) {
            return [kind, m, t, sign](double s) {
                return FormValue(kind, m->Values, s) +
                       sign * t * FormStandardError(kind, m->Values, m->Covariance, s);
            };
        };
        const double low = FirstAtOrBelow(band(-1), volts, sLast, far);
        const double high = FirstAtOrBelow(band(1), volts, sLast, far);
        if (std::isfinite(low)) {
            range.AnyFinite = true;
            range.Low = std::min(range.Low, low);
            range.High = std::max(range.High, std::isfinite(high) ? high : low);
            range.Due = false;
        }
        if (!std::isfinite(high)) range.AnyNever = true;
    }
    if (!plausible.empty()) {
        // The weighted mean of the plausible forms, the family's stated curve among them.
        const double familyWeight = familyPlausible ? 1 - weights : 0;
        const FormFit& stated = w.Forms[w.Stated];
        const auto mean = [&](double s) {
            double v = 0;
            double total = 0;
            for (const auto& [kind, m] : plausible) {
                v += m->Weight * FormValue(kind, m->Values, s);
                total += m->Weight;
            }
            if (familyWeight > 0) {
                const bool statedInFamily =
                    stated.Kind == FormKind::Line || stated.Kind == FormKind::Exponential;
                const CurveFit& best = w.Best;
                v += familyWeight * (statedInFamily ? stated.At(s) : best.At(s));
                total += familyWeight;
            }
            return v / total;
        };
        range.Estimate = FirstAtOrBelow(mean, volts, sLast, far);
    }
    return range;
}

// A 24-hour sine in the residuals of the readings about the stated form: its sine and cosine terms in
// volts (none when not found), and the readings' scatter about curve and cycle.
struct Cycle {
    bool Found = false;
    double Sine = 0;
    double Cosine = 0;
    double Amplitude() const { return std::hypot(Sine, Cosine); }
    double At(double days) const {
        return Sine * std::sin(2 * std::numbers::pi * days) + Cosine * std::cos(2 * std::numbers::pi * days);
    }
};

Cycle DailyCycleOf(std::span<const Reading> window, const FormFit& form, double start, double& scatter) {
    Cycle cycle;
    const std::size_t n = window.size();
    const double span = window.back().Days - window.front().Days;
    double sum = 0, ss = 0, cc = 0, sc = 0, rs = 0, rc = 0, rr = 0, ms = 0, mc = 0;
    for (const Reading& r : window) {
        const double res = r.Volts - form.At(r.Days - start);
        const double sn = std::sin(2 * std::numbers::pi * r.Days);
        const double cs = std::cos(2 * std::numbers::pi * r.Days);
        sum += res;
        ms += sn;
        mc += cs;
        ss += sn * sn;
        cc += cs * cs;
        sc += sn * cs;
        rs += res * sn;
        rc += res * cs;
        rr += res * res;
    }
    const double count = double(n);
    // Centred sums: the cycle beside a constant.
    const double mean = sum / count;
    ms /= count;
    mc /= count;
    ss -= count * ms * ms;
    cc -= count * mc * mc;
    sc -= count * ms * mc;
    rs -= count * mean * ms;
    rc -= count * mean * mc;
    rr -= count * mean * mean;
    const double det = ss * cc - sc * sc;
    scatter = std::sqrt(std::max(rr, 0.0) / std::max(count - 1, 1.0));
    if (!(det > 0) || n < 12 || span < 2 || span / double(n - 1) > 1.0 / 6) return cycle;
    const double a = (cc * rs - sc * rc) / det;
    const double b = (ss * rc - sc * rs) / det;
    const double explained = a * rs + b * rc;
    const double rest = std::max(rr - explained, 0.0);
    const double dof = count - 3;
    const double f = (explained / 2) / std::max(rest / dof, Resolution * Resolution / 12);
    const double p = boost::math::cdf(boost::math::complement(FisherF(2, dof), f));
    if (!(p < CycleLevel) || !(std::hypot(a, b) >= CycleAtLeast)) return cycle;
    cycle.Found = true;
    cycle.Sine = a;
    cycle.Cosine = b;
    scatter = std::sqrt(rest / std::max(count - 3, 1.0));
    return cycle;
}

// The verdict from the plausible forms, the horizon and the first reading at or below the end voltage.
void Project(const WindowFit& w, std::span<const Reading> window, double lastDays, double spacing,
             double endVolts, Projection& out) {
    const double start = out.WindowStart;
    ListForms(w, start, out);
    const FormFit& stated = w.StatedForm();
    Projection family = out;
    const Range range = CrossingsOf(w, out, start, lastDays, spacing, endVolts, &family);
    const bool familyStated = stated.Kind == FormKind::Line || stated.Kind == FormKind::Exponential;
    // The family's figures (limit, time constant, slope) whenever it was fitted; the stated form's slope
    // where another form is stated.
    const auto takeFigures = [&out](const Projection& from) {
        out.Fitted = from.Fitted;
        out.BendShown = from.BendShown;
        out.Limit = from.Limit;
        out.LimitLow = from.LimitLow;
        out.LimitHigh = from.LimitHigh;
        out.TauDays = from.TauDays;
        out.NoiseVolts = from.NoiseVolts;
    };
    takeFigures(family);
    out.SlopePerDay = family.SlopePerDay;
    if (out.Fitted == Projection::Model::None) {
        // The family was not plausible: its figures are still those of its best curve.
        Projection scratch = out;
        Decide(w, start, lastDays, spacing, endVolts, scratch);
        takeFigures(scratch);
    }
    const double sLast = lastDays - start;
    const FormFit* slopeForm = &stated;
    if (familyStated) {
        // The family's stated curve: the line unless a bend is shown.
        for (const FormFit& f : w.Forms)
            if (f.Kind == (out.BendShown ? FormKind::Exponential : FormKind::Line)) slopeForm = &f;
    } else {
        out.Fitted = stated.Kind == FormKind::ExpLeak   ? Projection::Model::ExponentialLeak
                     : stated.Kind == FormKind::LogLeak ? Projection::Model::LogLeak
                                                        : Projection::Model::Diffusion;
        out.NoiseVolts = std::sqrt(stated.Variance * w.ReadingsPerPoint);
    }
    {
        const std::size_t p = slopeForm->Values.size();
        const double h = std::max(out.ObservedSpanDays, 1e-6) * 1e-4;
        std::vector<double> up(p), down(p);
        FormGradient(slopeForm->Kind, slopeForm->Values, sLast + h, up);
        FormGradient(slopeForm->Kind, slopeForm->Values, sLast - h, down);
        double var = 0;
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = 0; j < p; ++j)
                var += (up[i] - down[i]) * slopeForm->Covariance[i * p + j] * (up[j] - down[j]);
        if (!familyStated) out.SlopePerDay = (slopeForm->At(sLast + h) - slopeForm->At(sLast - h)) / (2 * h);
        out.SlopeUncertaintyPerDay = std::sqrt(std::max(0.0, var)) / (2 * h);
    }
    for (Projection::ModelForm& m : out.Models) {
        const FormKind kind = *FormNamed(m.Name);
        m.CrossingDays =
            start + FirstAtOrBelow([&m, kind](double s) { return FormValue(kind, m.Values, s); }, endVolts,
                                   sLast, sLast + 1e3 * std::max(out.ObservedSpanDays, 1e-3));
    }

    const double horizon = lastDays + HorizonSpans * out.ObservedSpanDays;
    out.HorizonDays = horizon;
    out.Days = out.LowDays = out.HighDays = std::nan("");
    out.Due = false;
    if (!range.AnyFinite) {
        out.Result = Projection::Outcome::NotReached;
        return;
    }
    // Past the horizon no form is trusted, a fall that speeds up (a cell nearing the knee of its curve)
    // least of all: a lower bound there is never later than the end voltage reached at FallSpeedUp times
    // the present fall (its upper 95 % end) from the curve's value at the last reading.
    const double fall =
        -out.SlopePerDay + (std::isfinite(out.SlopeUncertaintyPerDay) ? 2 * out.SlopeUncertaintyPerDay : 0);
    const double above = slopeForm->At(sLast) - endVolts;
    out.QuickestDays =
        fall > 0 && std::isfinite(fall) ? lastDays + std::max(above, 0.0) / (FallSpeedUp * fall) : Infinity;
    const double low = std::max(start + range.Low, lastDays);
    if (low > horizon && !(out.QuickestDays <= horizon)) {
        // Every plausible form stays above the end voltage as far as the readings may be extrapolated,
        // and so would a fall FallSpeedUp times faster.
        out.Result = Projection::Outcome::NotReached;
        out.BeyondHorizon = true;
        return;
    }
    out.LowDays = low;
    out.Days = std::isfinite(range.Estimate) ? std::max(start + range.Estimate, lastDays) : std::nan("");
    if (std::isfinite(out.Days) && out.ObservedSpanDays > 0)
        out.HorizonRatio = (out.Days - lastDays) / out.ObservedSpanDays;
    if (low > horizon || !std::isfinite(out.Days) || out.Days > horizon) {
        out.Result = Projection::Outcome::MayNotBeReached;
        out.BeyondHorizon = low > horizon || std::isfinite(out.Days) || !range.AnyNever;
        out.HighDays = Infinity;
        if (out.BeyondHorizon) out.LowDays = std::max(std::min(out.LowDays, out.QuickestDays), lastDays);
    } else if (range.AnyNever) {
        out.Result = Projection::Outcome::MayNotBeReached;
        out.HighDays = Infinity;
    } else {
        out.Result = Projection::Outcome::Projected;
        if (!(start + range.High > out.LowDays)) {
            out.Due = true;
            out.Days = out.LowDays;
            out.HighDays = lastDays + spacing;
        } else {
            out.HighDays = start + range.High;
            out.Days = std::clamp(out.Days, out.LowDays, out.HighDays);
        }
    }

    // The plausible forms fitted again without the window's first part: where a form holds, its crossing
    // is the same within its interval from any later start; where it holds only nearly (a settling it
    // does not follow, a second process), the later readings tell another crossing, and the interval
    // takes it in. Starts that keep most of the window bring their own 95 % interval (its uncertainty
    // near the whole window's); the later half, whose interval is much wider, its crossing alone.
    if (out.Result == Projection::Outcome::Projected && !out.Due) {
        const double far = sLast + 1e3 * std::max(out.ObservedSpanDays, 1e-3);
        const double first = w.Points.front().S;
        const double span = w.Points.back().S - first;
        for (const double part : LaterStarts) {
            const auto from = std::lower_bound(w.Points.begin(), w.Points.end(), first + part * span,
                                               [](const CurvePoint& p, double s) { return p.S < s; });
            const std::vector<CurvePoint> later(from, w.Points.end());
            const bool band = part < 0.5;
            for (const Projection::ModelForm& m : out.Models) {
                const FormKind kind = *FormNamed(m.Name);
                if (!m.Plausible || later.size() < 4 * std::size_t(FormParameters(kind))) continue;
                const FormFit again = FitForm(kind, later, FloorVariance(w.ReadingsPerPoint));
                if (!again.Made) continue;
                const double t = band ? TwoSidedT(again.Dof) : 0;
                const auto curve = [&again, kind, t](double sign) {
                    return [&again, kind, t, sign](double s) {
                        return again.At(s) +
                               sign * t * FormStandardError(kind, again.Values, again.Covariance, s);
                    };
                };
                const double low = FirstAtOrBelow(curve(-1), endVolts, sLast, far);
                if (!std::isfinite(low)) continue;
                const double high = band ? FirstAtOrBelow(curve(1), endVolts, sLast, far) : low;
                out.LowDays = std::max(std::min(out.LowDays, start + low), lastDays);
                if (std::isfinite(high)) out.HighDays = std::max(out.HighDays, start + high);
            }
        }
    }

    // The first reading at or below the end voltage: a reading dips below when the curve is within the
    // scatter and the daily cycle's trough of it.
    double scatter = 0;
    const Cycle cycle = DailyCycleOf(window, stated, start, scatter);
    out.DailyCycle = cycle.Found;
    out.DailyCycleVolts = cycle.Amplitude();
    const double swing = cycle.Found ? cycle.Amplitude() : 0;
    const Range early =
        CrossingsOf(w, out, start, lastDays, spacing, endVolts + swing + DipScatters * scatter, nullptr);
    const Range likely = CrossingsOf(w, out, start, lastDays, spacing, endVolts + swing + scatter, nullptr);
    out.FirstBelowLowDays = early.AnyFinite ? std::max(start + early.Low, lastDays) : out.LowDays;
    out.FirstBelowLowDays = std::min(out.FirstBelowLowDays, out.LowDays);
    // At the latest, the next reading after the curve's latest crossing; with a cycle, the day it takes
    // for a trough to come round.
    const double wait = std::max(spacing, cycle.Found ? 1.0 : 0.0);
    out.FirstBelowHighDays =
        std::isfinite(out.HighDays) && !out.BeyondHorizon ? out.HighDays + wait : Infinity;
    double central = likely.AnyFinite && std::isfinite(likely.Estimate) ? start + likely.Estimate : out.Days;
    if (std::isfinite(central) && !out.BeyondHorizon) {
        if (cycle.Found) {
            // The first trough at which the stated curve and the cycle together come within a scatter of
            // the end voltage, near the curve's own time.
            const double from = std::max(central - 2, lastDays);
            for (double d = from; d < central + 2; d += 1.0 / 96)
                if (stated.At(d - start) + cycle.At(d) - scatter <= endVolts) {
                    central = d;
                    break;
                }
        }
        out.FirstBelowDays =
            std::clamp(std::max(central, lastDays), out.FirstBelowLowDays, out.FirstBelowHighDays);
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
    if (!w.Made) {
        out.Result = Projection::Outcome::CannotProject;
        return out;
    }
    const double spacing = (used.back().Days - used.front().Days) / double(used.size() - 1);
    out.ObservedSpanDays = used.back().Days - used.front().Days;
    for (const CurvePoint& left : w.LeftOut)
        out.Excluded.push_back({out.WindowStart + left.S, left.V, QStringLiteral("далеко от кривой")});
    Project(w, used, readings.back().Days, spacing, endVolts, out);
    if (w.Departs && out.DailyCycle) {
        w.WithCycle = true;
        w.Departs = false;
        w.Misfit = {};
        TestResiduals(w);
        out.Departs = w.Departs;
        out.Misfit = w.Misfit;
        out.Why = w.Departs ? Projection::Reason::DepartsFromCurve : Projection::Reason::None;
    }
    if (w.Departs) {
        // A departure judged by what it does to the answer: the misfit, carried to the crossing by the
        // curve's slope there, moves the crossing by up to `shift` (two misfits' worth, as the interval
        // is two standard uncertainties). One below the file's millivolt that moves it by no more than
        // the interval's width (the misfit of a long clean test) widens the interval by as much and is
        // named; a larger one leaves nothing to state.
        const FormFit& form = w.StatedForm();
        const double s = out.Days - out.WindowStart;
        const double h = std::max(out.ObservedSpanDays, 1e-6) * 1e-4;
        const double slope = std::abs(form.At(s + h) - form.At(s - h)) / (2 * h);
        const double shift = 2 * out.Misfit.RmsVolts / slope;
        if (out.Result == Projection::Outcome::Projected && !out.Due && out.Misfit.RmsVolts < Resolution &&
            shift <= out.HighDays - out.LowDays) {
            const double last = readings.back().Days;
            out.LowDays = std::max(out.LowDays - shift, last);
            out.HighDays += shift;
            out.FirstBelowLowDays = std::min(std::max(out.FirstBelowLowDays - shift, last), out.LowDays);
            out.FirstBelowHighDays += shift;
            out.SmallMisfit = true;
            out.Departs = false;
            out.Why = Projection::Reason::None;
        } else {
            out.Result = Projection::Outcome::CannotProject;
            out.Fitted = Projection::Model::None;
            out.Days = out.LowDays = out.HighDays = std::nan("");
            out.FirstBelowDays = out.FirstBelowLowDays = out.FirstBelowHighDays = std::nan("");
            out.HorizonRatio = out.QuickestDays = std::nan("");
            out.BeyondHorizon = out.Due = false;
            return out;
        }
    }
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
