/*
 * Turns a test summary into what a chart draws beyond the readings and how far its time axis runs.
 * Both functions read the same projection to the end voltage; neither calls the other, as the
 * curve's end day is a parameter.
 */
#include "results/chartprojection.h"

#include "analysis/projectionband.h"

#include <algorithm>
#include <cmath>

namespace {

// Enough points for a smooth curve at a page's width; the band is cheap at any length of test.
constexpr int CurvePoints = 240;

bool HasCurve(const Projection& p) {
    if (p.Fitted == Projection::Model::None) return false;
    return p.Result != Projection::Outcome::CannotProject;
}

} // namespace

ChartProjection ChartProjectionOf(const TestSummary& s, double toDays) {
    ChartProjection chart;
    if (s.TooFew) return chart;
    chart.EndVolts = s.EndVolts;
    const Projection& p = s.ToEndVoltage;
    // The negated comparison also catches a NaN toDays. EndVolts is already set, so the level
    // remains without a curve.
    if (!s.EndVolts || !HasCurve(p) || !(toDays > p.WindowStart)) return chart;
    for (const ProjectionBandPoint& point : ProjectionBand(p, p.WindowStart, toDays, CurvePoints)) {
        if (!std::isfinite(point.Days) || !std::isfinite(point.Volts)) continue;
        chart.Curve.push_back({point.Days, point.Volts, point.LowVolts, point.HighVolts});
    }
    return chart;
}

double ProjectionChartEndDays(const TestSummary& s) {
    const double span = std::max(s.DurationDays, 0.0);
    const double last = s.Last.Days;
    const Projection& p = s.ToEndVoltage;
    double end = last + span;
    // For readings from day 0 to 10, a HighDays of 15 gives 15.75; 40 gives 42, which the final
    // min cuts to 30.
    if (p.Result == Projection::Outcome::Projected && std::isfinite(p.HighDays))
        end = std::max(p.HighDays + 0.05 * (p.HighDays - s.First.Days), last + 0.1 * span);
    return std::min(end, last + 2 * span);
}
