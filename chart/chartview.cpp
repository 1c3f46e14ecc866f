/*
 * Decides which stretch of time is shown, from a mode and, for a chosen window, the stored limits
 * of that window. Zooming and dragging both end in ShowTime, which constrains the window to Limits
 * and switches the mode to Chosen. Visible turns the mode back into a window on each call, so the
 * fitted and whole-test views follow the axis and the readings without being stored.
 */
#include "chart/chartview.h"

#include "chart/chartmetrics.h"

#include <algorithm>
#include <cmath>

bool ChartView::ShowFitted() {
    if (mode_ == Mode::Fitted) return false;
    mode_ = Mode::Fitted;
    return true;
}

bool ChartView::ShowWholeTest(const ChartSeries& series) {
    if (series.Empty() || mode_ == Mode::WholeTest) return false;
    mode_ = Mode::WholeTest;
    return true;
}

bool ChartView::ShowTime(const TimeWindow& window, const ChartSeries& series, const TimeAxis& axis) {
    if (series.Empty()) return false;
    if (!std::isfinite(window.From) || !std::isfinite(window.To) || !(window.To > window.From)) return false;
    // Constrained before the comparison, so pushing further against a limit reports no change and
    // causes no redraw.
    const TimeWindow constrained = Constrain(window, Limits(series, axis));
    if (mode_ == Mode::Chosen && constrained == chosen_) return false;
    chosen_ = constrained;
    mode_ = Mode::Chosen;
    return true;
}

bool ChartView::Zoom(double at, double factor, const ChartSeries& series, const TimeAxis& axis,
                     int plotWidth) {
    return ShowTime(ZoomAbout(Visible(series, axis, plotWidth), at, factor, Limits(series, axis)), series,
                    axis);
}

void ChartView::ChangeUnits(double from, double to) {
    // For example, 120 on a seconds axis becomes 120 * 1440 / 86400 = 2 on a minutes axis.
    chosen_ = TimeWindow{chosen_.From * to / from, chosen_.To * to / from};
}

TimeWindowLimits ChartView::Limits(const ChartSeries& series, const TimeAxis& axis) {
    const std::vector<ChartPoint>& points = series.Points();
    TimeWindowLimits limits;
    limits.AnchorFrom = points.empty() ? 0.0 : std::min(0.0, points.front().X);
    limits.AnchorTo = points.empty() ? axis.Maximum : std::max(axis.Maximum, points.back().X);
    double reference = limits.AnchorTo - limits.AnchorFrom;
    if (!(reference > 0.0) || !std::isfinite(reference)) reference = 1.0;
    // The results file holds times to about a millisecond.
    limits.MinSpan = std::max(reference * 1e-6, axis.UnitsPerDay / SecondsPerDay * 0.01);
    // On an empty seconds axis up to 10 the reference is 10, so the span may run from 0.01 (a
    // millionth would be just 0.00001) to 100.
    limits.MaxSpan = std::max(limits.MinSpan, reference * 10.0);
    return limits;
}

TimeWindow ChartView::Visible(const ChartSeries& series, const TimeAxis& axis, int plotWidth) const {
    switch (mode_) {
    case Mode::Fitted:
        break;
    case Mode::WholeTest:
        if (!series.Empty()) {
            const TimeWindowLimits limits = Limits(series, axis);
            return AroundReadings(series.Points().front().X, series.Points().back().X, plotWidth - 1,
                                  ChartMetrics::MarkerRadius + 1,
                                  std::max(limits.MinSpan, (limits.AnchorTo - limits.AnchorFrom) / 10.0));
        }
        break;
    case Mode::Chosen:
        return chosen_;
    }
    // Also reached by the whole-test mode while there are no readings to span.
    return TimeWindow{0.0, axis.Maximum};
}

void ChartView::StartDrag(int x, const TimeWindow& visible) {
    dragging_ = true;
    dragFrom_ = x;
    dragWindow_ = visible;
}

bool ChartView::DragTo(int x, int plotWidth, const ChartSeries& series, const TimeAxis& axis) {
    if (!dragging_ || x == dragFrom_) return false;
    // A 101 pixel plot showing 50 units gives 0.5 a pixel; dragging 10 columns right pans by -5,
    // to earlier times. Measuring from the window at the press keeps rounding from adding up over
    // the moves.
    const double perPixel = dragWindow_.Span() / std::max(1, plotWidth - 1);
    return ShowTime(Pan(dragWindow_, (dragFrom_ - x) * perPixel, Limits(series, axis)), series, axis);
}
