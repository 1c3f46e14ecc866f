#include "analysis/curvefamily.h"

#include "analysis/goldensection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
// K times the span from 1e-6 (a line over anything but a million spans) to 100 (the bend over within
// the first hundredth of the window), 20 steps a decade: fine enough that refining between two steps
// finds the extreme.
constexpr double LowestBend = 1e-6;
constexpr double HighestBend = 100;
constexpr int StepsPerDecade = 20;
// Below this K s the series is more accurate than the exponential's difference.
constexpr double SeriesBelow = 1e-5;

// The quadratic a2 u^2 + a1 u + a0: its real roots in ascending order, none when there are none.
bool Roots(double a2, double a1, double a0, double& low, double& high) {
    if (a2 == 0) {
        if (a1 == 0) return false;
        low = high = -a0 / a1;
        return true;
    }
    const double disc = a1 * a1 - 4 * a2 * a0;
    if (!(disc >= 0)) return false;
    // The form without cancellation between -a1 and the root.
    const double q = -0.5 * (a1 + std::copysign(std::sqrt(disc), a1));
    double r1 = q / a2;
    double r2 = q != 0 ? a0 / q : r1;
    if (r1 > r2) std::swap(r1, r2);
    low = r1;
    high = r2;
    return true;
}

} // namespace

double CurveShape(double s, double k) {
    if (k == 0) return s;
    const double ks = k * s;
    if (std::abs(ks) < SeriesBelow) return s * (1 - ks / 2 + ks * ks / 6);
    return -std::expm1(-ks) / k;
}

double CurveShapeByK(double s, double k) {
    const double ks = k * s;
    if (std::abs(ks) < SeriesBelow) return -s * s / 2 + k * s * s * s / 3;
    const double e = std::exp(-ks);
    return (ks * e + std::expm1(-ks)) / (k * k);
}

double CurveShapeInverse(double c, double k) {
    if (k == 0) return c;
    if (k * c >= 1) return Infinity;
    return -std::log1p(-k * c) / k;
}

double CurveFit::Crossing(double volts) const {
    if (!(B < 0)) return Infinity;
    return CurveShapeInverse((volts - A) / B, K);
}

bool CurveFit::Finite() const {
    return std::isfinite(K) && std::isfinite(A) && std::isfinite(B) && std::isfinite(Rss);
}

bool CurveFamily::Sums::Usable() const {
    return Sxx > 0 && std::isfinite(Sxx) && std::isfinite(Sxv) && std::isfinite(Svv) &&
           std::isfinite(MeanX) && std::isfinite(MeanV);
}

double CurveFamily::Sums::Rss() const {
    return std::max(0.0, Svv - Sxv * Sxv / Sxx);
}

CurveFamily::CurveFamily(std::vector<CurvePoint> points) : points_(std::move(points)) {
    span_ = points_.empty() ? 0 : points_.back().S - points_.front().S;
    const int steps = int(std::lround(std::log10(HighestBend / LowestBend) * StepsPerDecade));
    grid_.reserve(std::size_t(steps) + 2);
    grid_.push_back(SumsAt(0));
    if (!(span_ > 0)) return;
    for (int j = 0; j <= steps; ++j)
        grid_.push_back(SumsAt(LowestBend * std::pow(10.0, double(j) / StepsPerDecade) / span_));
}

CurveFamily::Sums CurveFamily::SumsAt(double k) const {
    Sums sums;
    sums.K = k;
    const double n = double(points_.size());
    if (points_.empty()) return sums;
    // One pass, each point's shape taken once, about the first point's values (so that the sums of
    // squares do not lose the small differences to the large levels), centred at the end.
    const double x0 = CurveShape(points_.front().S, k);
    const double v0 = points_.front().V;
    double sx = 0, sv = 0, sxx = 0, sxv = 0, svv = 0;
    for (const CurvePoint& p : points_) {
        const double dx = CurveShape(p.S, k) - x0;
        const double dv = p.V - v0;
        sx += dx;
        sv += dv;
        sxx += dx * dx;
        sxv += dx * dv;
        svv += dv * dv;
    }
    const double mx = sx / n;
    const double mv = sv / n;
    sums.MeanX = x0 + mx;
    sums.MeanV = v0 + mv;
    sums.Sxx = std::max(0.0, sxx - n * mx * mx);
    sums.Sxv = sxv - n * mx * mv;
    sums.Svv = std::max(0.0, svv - n * mv * mv);
    return sums;
}

void CurveFamily::Focus(const CurveFit& best, double threshold) {
    if (grid_.size() < 2 || !best.Finite()) return;
    const auto within = [&](double k) {
        const Sums sums = SumsAt(k);
        return sums.Usable() && sums.Rss() <= threshold;
    };
    // The K of the coarse sweep next to the best on either side that are not within; the edges
    // between, by bisection.
    const auto above =
        std::upper_bound(grid_.begin(), grid_.end(), best.K, [](double k, const Sums& s) { return k < s.K; });
    double low = 0;
    for (auto it = above; it != grid_.begin();) {
        --it;
        if (it->K >= best.K) continue;
        if (!(it->Usable() && it->Rss() <= threshold)) {
            low = it->K;
            break;
        }
    }
    double high = grid_.back().K;
    for (auto it = above; it != grid_.end(); ++it)
        if (!(it->Usable() && it->Rss() <= threshold)) {
            high = it->K;
            break;
        }
    const auto edge = [&](double inside, double outside) {
        for (int i = 0; i < 60 && std::abs(outside - inside) > 1e-12 * std::abs(inside); ++i) {
            const double mid = (inside + outside) / 2;
            (within(mid) ? inside : outside) = mid;
        }
        return inside;
    };
    const double from = low > 0 || !within(0) ? edge(best.K, low) : 0;
    const double to = edge(best.K, high);
    constexpr int Steps = 48;
    std::vector<Sums> focus;
    for (int j = 0; j <= Steps; ++j) {
        const double k = from > 0 ? from * std::pow(to / from, double(j) / Steps)
                                  : to * std::pow(1e-6, double(Steps - j) / Steps);
        if (k > 0 && std::isfinite(k)) focus.push_back(SumsAt(k));
    }
    focus.push_back(SumsAt(best.K));
    grid_.insert(grid_.end(), focus.begin(), focus.end());
    std::sort(grid_.begin(), grid_.end(), [](const Sums& a, const Sums& b) { return a.K < b.K; });
}

CurveFit CurveFamily::FitAt(double k) const {
    const Sums sums = SumsAt(k);
    CurveFit fit;
    fit.K = k;
    if (!sums.Usable()) {
        fit.Rss = Infinity;
        return fit;
    }
    fit.B = sums.Slope();
    fit.A = sums.MeanV - fit.B * sums.MeanX;
    fit.Rss = sums.Rss();
    return fit;
}

// Golden-section search of `value(k)` between the grid's neighbours of step `at`; the grid's own value
// when nothing between is better.
template <typename Value> double CurveFamily::Refine(std::size_t at, Value value, bool largest) const {
    const double sign = largest ? -1 : 1;
    const auto cost = [&](double k) {
        const double v = value(k);
        return std::isnan(v) ? Infinity : sign * v;
    };
    const double k = grid_[at].K;
    return GoldenSectionLeast(grid_[at > 0 ? at - 1 : 0].K, grid_[std::min(at + 1, grid_.size() - 1)].K, k,
                              cost(k), cost, 0, 1e-9)
        .first;
}

CurveFit CurveFamily::Best() const {
    std::size_t at = 0;
    double best = Infinity;
    for (std::size_t j = 0; j < grid_.size(); ++j) {
        const double rss = grid_[j].Usable() ? grid_[j].Rss() : Infinity;
        if (rss < best) {
            best = rss;
            at = j;
        }
    }
    if (!std::isfinite(best)) return FitAt(0);
    if (grid_.size() < 2) return FitAt(grid_[at].K);
    const double k = Refine(
        at, [this](double k) { return FitAt(k).Rss; }, false);
    return FitAt(k);
}

bool CurveFamily::CrossingsAt(const Sums& sums, double volts, double threshold, CrossingRange& range) const {
    if (!sums.Usable()) return false;
    const double budget = threshold - sums.Rss();
    if (!(budget >= 0)) return false;
    // A curve of this K through (c, volts) in g: its residual sum exceeds the best line's by
    // (fit(c) - volts)^2 / (1/n + (c - mean)^2 / Sxx). Within the budget where that quadratic in
    // u = c - mean is not positive.
    const double n = double(points_.size());
    const double beta = sums.Slope();
    const double above = sums.MeanV - volts;
    const double a2 = beta * beta - budget / sums.Sxx;
    const double a1 = 2 * above * beta;
    const double a0 = above * above - budget / n;
    const auto crossing = [&](double u) { return CurveShapeInverse(sums.MeanX + u, sums.K); };
    const auto take = [&range](double low, double high) {
        if (std::isfinite(low) || low == -Infinity) {
            range.Low = range.AnyFinite ? std::min(range.Low, low) : low;
            const double top = std::isfinite(high) ? high : low;
            range.High = range.AnyFinite ? std::max(range.High, top) : top;
            range.AnyFinite = true;
        }
        if (high == Infinity) range.AnyNever = true;
    };
    double u1 = 0, u2 = 0;
    if (a2 > 0) {
        // The slope is told from nought: curves through the end voltage form one interval of c.
        if (!Roots(a2, a1, a0, u1, u2)) return true;
        if (beta > 0) {
            range.AnyNever = true; // rising: it crosses only upwards, in the past
            return true;
        }
        const double low = crossing(u1);
        take(low, crossing(u2));
        if (low == Infinity) range.AnyNever = true;
        return true;
    }
    // A level line is within the budget: a curve that never gets there fits, and falling curves
    // through the end voltage reach from some c on (anything, when the budget allows every c).
    range.AnyNever = true;
    if (!(above > 0)) {
        take(-Infinity, Infinity);
        return true;
    }
    if (!Roots(a2, a1, a0, u1, u2)) {
        take(-Infinity, Infinity);
        return true;
    }
    const double from = crossing(u2);
    if (std::isfinite(from)) take(from, Infinity);
    return true;
}

CrossingRange CurveFamily::Crossings(double volts, double threshold) const {
    CrossingRange range;
    std::size_t lowAt = 0, highAt = 0;
    bool any = false;
    for (std::size_t j = 0; j < grid_.size(); ++j) {
        CrossingRange one;
        if (!CrossingsAt(grid_[j], volts, threshold, one)) continue;
        range.AnyNever = range.AnyNever || one.AnyNever;
        if (!one.AnyFinite) continue;
        if (!any || one.Low < range.Low) {
            range.Low = one.Low;
            lowAt = j;
        }
        if (!any || one.High > range.High) {
            range.High = one.High;
            highAt = j;
        }
        any = true;
        range.AnyFinite = true;
    }
    if (!any || grid_.size() < 2) return range;
    // The extremes lie between grid steps: refined on the exact sums.
    const auto endAt = [&](double k, bool high) {
        CrossingRange one;
        if (!CrossingsAt(SumsAt(k), volts, threshold, one) || !one.AnyFinite) return std::nan("");
        return high ? one.High : one.Low;
    };
    if (std::isfinite(range.Low)) {
        const double k = Refine(
            lowAt, [&](double k) { return endAt(k, false); }, false);
        const double low = endAt(k, false);
        if (low < range.Low) range.Low = low;
    }
    if (std::isfinite(range.High)) {
        const double k = Refine(
            highAt, [&](double k) { return endAt(k, true); }, true);
        const double high = endAt(k, true);
        if (high > range.High) range.High = high;
    }
    return range;
}

std::pair<double, double> CurveFamily::LimitRange(double threshold) const {
    const double n = double(points_.size());
    // The limit of a K is the line in g at c = 1 / K, within the budget's band there.
    const auto band = [&](const Sums& sums, double& low, double& high) {
        if (sums.K <= 0 || !sums.Usable()) return false;
        const double budget = threshold - sums.Rss();
        if (!(budget >= 0)) return false;
        const double u = 1 / sums.K - sums.MeanX;
        const double centre = sums.MeanV + sums.Slope() * u;
        const double half = std::sqrt(budget * (1 / n + u * u / sums.Sxx));
        low = centre - half;
        high = centre + half;
        return std::isfinite(low) && std::isfinite(high);
    };
    double low = Infinity, high = -Infinity;
    std::size_t lowAt = 0, highAt = 0;
    for (std::size_t j = 0; j < grid_.size(); ++j) {
        double l = 0, h = 0;
        if (!band(grid_[j], l, h)) continue;
        if (l < low) {
            low = l;
            lowAt = j;
        }
        if (h > high) {
            high = h;
            highAt = j;
        }
    }
    if (!(low <= high)) return {std::nan(""), std::nan("")};
    const auto end = [&](double k, bool top) {
        double l = 0, h = 0;
        return band(SumsAt(k), l, h) ? (top ? h : l) : std::nan("");
    };
    low = std::min(low, end(Refine(
                                lowAt, [&](double k) { return end(k, false); }, false),
                            false));
    high = std::max(high, end(Refine(
                                  highAt, [&](double k) { return end(k, true); }, true),
                              true));
    const Sums& line = grid_.front();
    if (line.Usable() && line.Rss() <= threshold) low = -Infinity;
    return {low, high};
}
