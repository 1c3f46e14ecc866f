#pragma once

#include "chart/timewindow.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// One reading on the chart: its time in axis units, its voltage, and the colour (0x00BBGGRR) of the
// segment drawn into it.
struct ChartPoint {
    double X;
    double Y;
    std::uint32_t Color;
};

// The first and one past the last of `points` (in ascending X) whose time lies within the window.
std::pair<std::size_t, std::size_t> IndicesIn(std::span<const ChartPoint> points, const TimeWindow& window);

// The chart's one line series, without a widget: the window's chart, a report and an overview each
// hold one. Points stay in ascending X whatever the order of adding, equal X in the order they came.
class ChartSeries {
public:
    // Each says whether the points changed.
    bool Clear();
    // A point that is no number is left out: it would only poison the scaling and the ordering.
    bool Add(double x, double y, std::uint32_t color);
    // All points at once, in any order: as adding them one by one, without the cost of inserting each
    // in place when they come unordered.
    bool Set(std::vector<ChartPoint> points);

    const std::vector<ChartPoint>& Points() const { return points_; }
    bool Empty() const { return points_.empty(); }
    // Counts every change of the points, so that whoever added them can tell nobody else did since.
    std::uint64_t Revision() const { return revision_; }
    // The lowest and highest voltage; only meaningful while there are points.
    double MinY() const { return minY_; }
    double MaxY() const { return maxY_; }

    // The point nearest in time to `time` among those within the window; of points at one time, the
    // first. Its index in Points().
    std::optional<std::size_t> NearestIn(const TimeWindow& window, double time) const;

private:
    std::vector<ChartPoint> points_;
    std::uint64_t revision_ = 0;
    double minY_ = 0.0;
    double maxY_ = 0.0;
};
