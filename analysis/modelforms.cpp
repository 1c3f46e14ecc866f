#include "analysis/modelforms.h"

#include "analysis/goldensection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr std::size_t MaxParameters = 4;
// The swept parameter's grid: steps a decade, and the range in spans of the window.
constexpr int GridPerDecade = 8;

// Solves the symmetric system m x = b (size p) by Gauss-Jordan with pivoting; false when singular.
// `m` is overwritten by its inverse.
bool Invert(std::vector<double>& m, std::size_t p) {
    std::vector<double> inv(p * p, 0.0);
    for (std::size_t i = 0; i < p; ++i)
        inv[i * p + i] = 1;
    for (std::size_t col = 0; col < p; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < p; ++r)
            if (std::abs(m[r * p + col]) > std::abs(m[pivot * p + col])) pivot = r;
        const double d = m[pivot * p + col];
        if (!(std::abs(d) > 0) || !std::isfinite(d)) return false;
        if (pivot != col)
            for (std::size_t c = 0; c < p; ++c) {
                std::swap(m[pivot * p + c], m[col * p + c]);
                std::swap(inv[pivot * p + c], inv[col * p + c]);
            }
        for (std::size_t c = 0; c < p; ++c) {
            m[col * p + c] /= d;
            inv[col * p + c] /= d;
        }
        for (std::size_t r = 0; r < p; ++r) {
            if (r == col) continue;
            const double f = m[r * p + col];
            if (f == 0) continue;
            for (std::size_t c = 0; c < p; ++c) {
                m[r * p + c] -= f * m[col * p + c];
                inv[r * p + c] -= f * inv[col * p + c];
            }
        }
    }
    m = std::move(inv);
    return true;
}

// The time scale of a swept parameter that is a logarithm (tau or t0); K itself for the exponential.
double Scale(FormKind kind, double swept) {
    return kind == FormKind::Exponential || kind == FormKind::Line ? swept : std::exp(swept);
}

// The columns of a form at a fixed swept parameter (given as its Scale), at s: the curve is their sum
// weighted by the linear parameters.
int LinearColumns(FormKind kind, double scale, double s, std::array<double, 3>& columns) {
    switch (kind) {
    case FormKind::Line:
        columns = {1, s, 0};
        return 2;
    case FormKind::Exponential:
        columns = {1, CurveShape(s, scale), 0};
        return 2;
    case FormKind::ExpLeak:
        columns = {1, std::exp(-s / scale), -s};
        return 3;
    case FormKind::LogLeak:
        columns = {1, -std::log1p(s / scale), -s};
        return 3;
    case FormKind::Diffusion:
        columns = {1, -std::sqrt(std::max(s, 0.0)), std::exp(-s / scale)};
        return 3;
    }
    return 0;
}

struct LinearFit {
    bool Made = false;
    std::array<double, 3> Coefficients{};
    double Rss = Infinity;
};

// The sums a least-squares fit in a form's columns at one swept value needs, in one pass over the
// points: the columns and the voltage taken about their values at the first point (so that the sums
// of squares do not lose the small differences to the large levels), centred at the end.
struct Moments {
    std::size_t P = 0; // columns, the constant among them
    double N = 0;
    std::array<double, 3> Mean{};
    double MeanV = 0;
    std::array<double, 9> Cross{}; // centred, of the columns 1.. P-1
    std::array<double, 3> WithV{};
    double Svv = 0;
    bool Finite = false;
};

Moments MomentsOf(FormKind kind, double swept, std::span<const CurvePoint> points) {
    Moments m;
    std::array<double, 3> columns{};
    const double scale = Scale(kind, swept);
    m.P = std::size_t(LinearColumns(kind, scale, points.front().S, columns));
    const std::array<double, 3> origin = columns;
    const double originV = points.front().V;
    std::array<double, 3> sum{};
    double sumV = 0;
    std::array<double, 9> cross{};
    std::array<double, 3> withV{};
    double vv = 0;
    for (const CurvePoint& pt : points) {
        LinearColumns(kind, scale, pt.S, columns);
        const double v = pt.V - originV;
        sumV += v;
        vv += v * v;
        for (std::size_t i = 1; i < m.P; ++i) {
            const double x = columns[i] - origin[i];
            sum[i] += x;
            withV[i] += x * v;
            for (std::size_t j = 1; j <= i; ++j)
                cross[i * 3 + j] += x * (columns[j] - origin[j]);
        }
    }
    m.N = double(points.size());
    m.MeanV = sumV / m.N;
    m.Svv = vv - m.N * m.MeanV * m.MeanV;
    for (std::size_t i = 1; i < m.P; ++i) {
        m.Mean[i] = sum[i] / m.N;
        m.WithV[i] = withV[i] - m.N * m.Mean[i] * m.MeanV;
        for (std::size_t j = 1; j <= i; ++j)
            m.Cross[i * 3 + j] = m.Cross[j * 3 + i] = cross[i * 3 + j] - m.N * m.Mean[i] * m.Mean[j];
    }
    for (std::size_t i = 1; i < m.P; ++i) {
        m.Mean[i] += origin[i];
    }
    m.MeanV += originV;
    m.Finite = std::isfinite(m.Svv) && std::isfinite(m.MeanV);
    for (std::size_t i = 0; i < 9; ++i)
        m.Finite = m.Finite && std::isfinite(m.Cross[i]);
    return m;
}

// The least-squares fit from the sums, column `drop` (not the constant) held at nought.
LinearFit FitLinearWithout(const Moments& mo, std::size_t drop) {
    LinearFit fit;
    if (!mo.Finite) return fit;
    const std::size_t p = mo.P;
    std::array<std::size_t, 2> use{};
    std::size_t q = 0;
    for (std::size_t j = 1; j < p; ++j)
        if (j != drop) use[q++] = j;
    if (mo.N <= double(q + 1)) return fit;
    std::vector<double> m(q * q, 0.0);
    std::array<double, 2> b{};
    for (std::size_t i = 0; i < q; ++i) {
        b[i] = mo.WithV[use[i]];
        for (std::size_t j = 0; j < q; ++j)
            m[i * q + j] = mo.Cross[use[i] * 3 + use[j]];
    }
    std::array<double, 2> scale{};
    for (std::size_t i = 0; i < q; ++i) {
        scale[i] = m[i * q + i] > 0 ? 1 / std::sqrt(m[i * q + i]) : 0;
        if (!(scale[i] > 0) || !std::isfinite(scale[i])) return fit;
    }
    for (std::size_t i = 0; i < q; ++i)
        for (std::size_t j = 0; j < q; ++j)
            m[i * q + j] *= scale[i] * scale[j];
    if (!Invert(m, q)) return fit;
    double explained = 0;
    for (std::size_t i = 0; i < q; ++i) {
        double x = 0;
        for (std::size_t j = 0; j < q; ++j)
            x += m[i * q + j] * b[j] * scale[j];
        fit.Coefficients[use[i]] = x * scale[i];
        explained += fit.Coefficients[use[i]] * b[i];
    }
    double a = mo.MeanV;
    for (std::size_t i = 1; i < p; ++i)
        a -= fit.Coefficients[i] * mo.Mean[i];
    fit.Coefficients[0] = a;
    fit.Rss = std::max(0.0, mo.Svv - explained);
    fit.Made = std::isfinite(fit.Rss) && std::isfinite(a);
    return fit;
}

// Self-discharge only ever lowers the voltage, and slows as it goes: the leak, the diffusion's fall,
// and the settling or relaxation that dies away all lower it (a recovery that raises the voltage, or
// a fall that speeds up, is not self-discharge, and is left for the tests of the residuals to find).
// A fit that wants one of them negative has it at nought.
LinearFit FitLinear(FormKind kind, double swept, std::span<const CurvePoint> points) {
    const Moments moments = MomentsOf(kind, swept, points);
    if (kind == FormKind::Line || kind == FormKind::Exponential) return FitLinearWithout(moments, 0);
    LinearFit best = FitLinearWithout(moments, 0);
    if (best.Made && best.Coefficients[1] >= 0 && best.Coefficients[2] >= 0) return best;
    best = LinearFit{};
    for (std::size_t drop : {std::size_t(1), std::size_t(2)}) {
        const LinearFit fit = FitLinearWithout(moments, drop);
        const std::size_t kept = 3 - drop;
        if (fit.Made && fit.Coefficients[kept] >= 0 && fit.Rss < best.Rss) best = fit;
    }
    if (best.Made) return best;
    // Neither alone: a level line.
    double mean = 0;
    for (const CurvePoint& pt : points)
        mean += pt.V;
    mean /= double(points.size());
    best.Coefficients = {mean, 0, 0};
    best.Rss = 0;
    for (const CurvePoint& pt : points)
        best.Rss += (pt.V - mean) * (pt.V - mean);
    best.Made = std::isfinite(best.Rss);
    return best;
}

std::vector<double> ValuesOf(FormKind kind, double swept, const LinearFit& fit) {
    switch (kind) {
    case FormKind::Line:
        return {fit.Coefficients[0], fit.Coefficients[1]};
    case FormKind::Exponential:
        return {fit.Coefficients[0], fit.Coefficients[1], swept};
    case FormKind::ExpLeak:
    case FormKind::LogLeak:
    case FormKind::Diffusion:
        return {fit.Coefficients[0], fit.Coefficients[1], fit.Coefficients[2], swept};
    }
    return {};
}

// The fit's covariance: the scatter times the inverse of J^T J, J the curve's gradient at the points.
void Covariance(FormFit& fit, std::span<const CurvePoint> points) {
    const std::size_t p = fit.Values.size();
    std::vector<double> m(p * p, 0.0);
    std::array<double, MaxParameters> g{};
    for (const CurvePoint& pt : points) {
        FormGradient(fit.Kind, fit.Values, pt.S, std::span<double>(g.data(), p));
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = 0; j < p; ++j)
                m[i * p + j] += g[i] * g[j];
    }
    std::array<double, MaxParameters> scale{};
    for (std::size_t i = 0; i < p; ++i) {
        scale[i] = m[i * p + i] > 0 ? 1 / std::sqrt(m[i * p + i]) : 0;
        if (!(scale[i] > 0) || !std::isfinite(scale[i])) {
            fit.Made = false;
            return;
        }
    }
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < p; ++j)
            m[i * p + j] *= scale[i] * scale[j];
    if (!Invert(m, p)) {
        fit.Made = false;
        return;
    }
    fit.Covariance.assign(p * p, 0.0);
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < p; ++j)
            fit.Covariance[i * p + j] = m[i * p + j] * scale[i] * scale[j] * fit.Variance;
}

} // namespace

QString FormName(FormKind kind) {
    switch (kind) {
    case FormKind::Line:
        return QStringLiteral("line");
    case FormKind::Exponential:
        return QStringLiteral("exponential");
    case FormKind::ExpLeak:
        return QStringLiteral("exp_leak");
    case FormKind::LogLeak:
        return QStringLiteral("log_leak");
    case FormKind::Diffusion:
        return QStringLiteral("diffusion");
    }
    return QString();
}

std::optional<FormKind> FormNamed(const QString& name) {
    for (FormKind kind : AllForms)
        if (FormName(kind) == name) return kind;
    return std::nullopt;
}

int FormParameters(FormKind kind) {
    switch (kind) {
    case FormKind::Line:
        return 2;
    case FormKind::Exponential:
        return 3;
    case FormKind::ExpLeak:
    case FormKind::LogLeak:
    case FormKind::Diffusion:
        return 4;
    }
    return 0;
}

double FormValue(FormKind kind, std::span<const double> v, double s) {
    if (v.size() < std::size_t(FormParameters(kind))) return std::nan("");
    std::array<double, 3> columns{};
    const double swept = kind == FormKind::Line ? 0 : v.back();
    const int p = LinearColumns(kind, Scale(kind, swept), s, columns);
    double value = 0;
    for (int i = 0; i < p; ++i)
        value += v[std::size_t(i)] * columns[std::size_t(i)];
    return value;
}

void FormGradient(FormKind kind, std::span<const double> v, double s, std::span<double> gradient) {
    std::array<double, 3> columns{};
    const double swept = kind == FormKind::Line ? 0 : v.back();
    const int p = LinearColumns(kind, Scale(kind, swept), s, columns);
    for (int i = 0; i < p; ++i)
        gradient[std::size_t(i)] = columns[std::size_t(i)];
    if (kind == FormKind::Line) return;
    const std::size_t last = v.size() - 1;
    if (kind == FormKind::Exponential) {
        gradient[last] = v[1] * CurveShapeByK(s, v[last]);
        return;
    }
    // d / d ln(tau or t0), in closed form.
    const double theta = std::exp(v[last]);
    switch (kind) {
    case FormKind::ExpLeak:
        gradient[last] = v[1] * std::exp(-s / theta) * s / theta;
        break;
    case FormKind::LogLeak:
        gradient[last] = v[1] * (s / theta) / (1 + s / theta);
        break;
    case FormKind::Diffusion:
        gradient[last] = v[2] * std::exp(-s / theta) * s / theta;
        break;
    default:
        break;
    }
}

double FormStandardError(FormKind kind, std::span<const double> values, std::span<const double> covariance,
                         double s) {
    const std::size_t p = values.size();
    if (covariance.size() != p * p || p > MaxParameters) return std::nan("");
    std::array<double, MaxParameters> g{};
    FormGradient(kind, values, s, std::span<double>(g.data(), p));
    double var = 0;
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < p; ++j)
            var += g[i] * covariance[i * p + j] * g[j];
    return std::sqrt(std::max(0.0, var));
}

FormFit ExponentialForm(const CurveFit& best, std::span<const CurvePoint> points, double floorVariance) {
    FormFit fit;
    fit.Kind = FormKind::Exponential;
    fit.Values = {best.A, best.B, best.K};
    fit.Rss = best.Rss;
    fit.Dof = double(points.size()) - 3;
    if (!(fit.Dof > 0) || !best.Finite()) return fit;
    fit.Variance = std::max(fit.Rss / fit.Dof, floorVariance);
    fit.Made = true;
    Covariance(fit, points);
    // A bend pinned at K = 0 has a one-sided K: its spread is the family's interval's, not this one's.
    return fit;
}

FormFit FitForm(FormKind kind, std::span<const CurvePoint> points, double floorVariance) {
    FormFit fit;
    fit.Kind = kind;
    const std::size_t n = points.size();
    const int parameters = FormParameters(kind);
    fit.Dof = double(n) - parameters;
    if (!(fit.Dof >= 1) || n < 2) return fit;
    const double span = points.back().S - points.front().S;
    if (!(span > 0)) return fit;
    if (kind == FormKind::Exponential)
        return ExponentialForm(CurveFamily({points.begin(), points.end()}).Best(), points, floorVariance);
    double swept = 0;
    LinearFit best;
    if (kind == FormKind::Line) {
        best = FitLinear(kind, 0, points);
    } else {
        // ln of tau or t0 from a ten-thousandth of the span to ten spans (the settling may be over within
        // the first reading's minutes, or still under way at the end).
        const double from = std::log(span * 1e-4);
        const double to = std::log(span * 10);
        const int steps = int(std::lround((to - from) / std::log(10.0) * GridPerDecade));
        std::vector<double> grid;
        std::vector<double> rss;
        for (int j = 0; j <= steps; ++j) {
            const double x = from + (to - from) * j / steps;
            grid.push_back(x);
            rss.push_back(FitLinear(kind, x, points).Rss);
        }
        const std::size_t at = std::size_t(std::min_element(rss.begin(), rss.end()) - rss.begin());
        if (!std::isfinite(rss[at])) return fit;
        // Golden-section refinement between the neighbours.
        const auto cost = [&](double x) { return FitLinear(kind, x, points).Rss; };
        swept = GoldenSectionLeast(grid[at > 0 ? at - 1 : 0], grid[std::min(at + 1, grid.size() - 1)],
                                   grid[at], rss[at], cost, 1e-4, 0)
                    .first;
        best = FitLinear(kind, swept, points);
    }
    if (!best.Made) return fit;
    fit.Values = ValuesOf(kind, swept, best);
    fit.Rss = best.Rss;
    fit.Variance = std::max(fit.Rss / fit.Dof, floorVariance);
    fit.Made = true;
    Covariance(fit, points);
    return fit;
}

double Aicc(double rss, std::size_t n, int parameters, double floorVariance) {
    const double points = double(n);
    const double k = parameters + 1;
    if (!(points - k - 1 > 0)) return Infinity;
    const double variance = std::max(rss / points, floorVariance);
    return points * std::log(variance) + 2 * k + 2 * k * (k + 1) / (points - k - 1);
}

double FirstAtOrBelow(const std::function<double(double)>& value, double volts, double from, double to) {
    if (!(to > from)) return Infinity;
    if (value(from) <= volts) return from;
    // Steps growing geometrically from a millionth of the distance, then bisection of the first one that
    // ends at or below.
    double previous = from;
    double step = (to - from) * 1e-6;
    while (previous < to) {
        const double next = std::min(previous + step, to);
        if (value(next) <= volts) {
            double low = previous, high = next;
            for (int i = 0; i < 60 && high - low > 1e-9 * std::max(1.0, std::abs(high)); ++i) {
                const double mid = (low + high) / 2;
                (value(mid) <= volts ? high : low) = mid;
            }
            return high;
        }
        previous = next;
        step *= 1.25;
    }
    return Infinity;
}
