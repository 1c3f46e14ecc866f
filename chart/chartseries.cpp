/*
 * Keeps readings ordered by time, so that a window and the reading nearest a moment are found by
 * binary search. Add and Set drop values that are not finite first, since a NaN would break the
 * ordering those searches rely on. Both then bring the voltage bounds up to date and advance the
 * revision. NearestIn narrows the points with IndicesIn before it searches.
 */
#include "chart/chartseries.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

bool BeforeTime(const ChartPoint& p, double x) {
    return p.X < x;
}
bool TimeBefore(double x, const ChartPoint& p) {
    return x < p.X;
}

} // namespace

// Both window ends are inclusive: times 1, 2, 2, 5 with a window from 2 to 4 give {1, 3}. Two
// equal indices mean no points.
std::pair<std::size_t, std::size_t> IndicesIn(std::span<const ChartPoint> points, const TimeWindow& window) {
    const auto first = std::lower_bound(points.begin(), points.end(), window.From, BeforeTime);
    const auto last = std::upper_bound(first, points.end(), window.To, TimeBefore);
    return {static_cast<std::size_t>(first - points.begin()),
            static_cast<std::size_t>(last - points.begin())};
}

bool ChartSeries::Clear() {
    if (points_.empty()) return false;
    points_.clear();
    ++revision_;
    return true;
}

bool ChartSeries::Add(double x, double y, std::uint32_t color) {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    if (points_.empty()) {
        minY_ = maxY_ = y;
    } else {
        minY_ = std::min(minY_, y);
        maxY_ = std::max(maxY_, y);
    }
    const ChartPoint point{x, y, color};
    if (points_.empty() || x >= points_.back().X)
        points_.push_back(point);
    else
        points_.insert(std::upper_bound(points_.begin(), points_.end(), x, TimeBefore), point);
    ++revision_;
    return true;
}

bool ChartSeries::Set(std::vector<ChartPoint> points) {
    std::erase_if(points, [](const ChartPoint& p) { return !std::isfinite(p.X) || !std::isfinite(p.Y); });
    if (points.empty() && points_.empty()) return false;
    const auto byX = [](const ChartPoint& a, const ChartPoint& b) { return a.X < b.X; };
    if (!std::is_sorted(points.begin(), points.end(), byX))
        std::stable_sort(points.begin(), points.end(), byX);
    points_ = std::move(points);
    if (!points_.empty()) {
        const auto [low, high] =
            std::minmax_element(points_.begin(), points_.end(),
                                [](const ChartPoint& a, const ChartPoint& b) { return a.Y < b.Y; });
        minY_ = low->Y;
        maxY_ = high->Y;
    }
    ++revision_;
    return true;
}

std::optional<std::size_t> ChartSeries::NearestIn(const TimeWindow& window, double time) const {
    const auto [begin, end] = IndicesIn(points_, window);
    if (begin == end || !std::isfinite(time)) return std::nullopt;
    const auto first = points_.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto last = points_.begin() + static_cast<std::ptrdiff_t>(end);
    auto at = std::lower_bound(first, last, time, BeforeTime);
    // The range is not empty here, so stepping back from its end is valid. A tie goes to the
    // earlier point.
    if (at == last || (at != first && time - std::prev(at)->X <= at->X - time)) --at;
    // Times 1, 3, 3, 8 with 5 wanted: the search finds 8, the step back the second 3 (2 away
    // against 3), and this the first 3, index 1.
    at = std::lower_bound(first, at, at->X, BeforeTime);
    return static_cast<std::size_t>(at - points_.begin());
}
