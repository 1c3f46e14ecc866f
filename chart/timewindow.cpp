#include "chart/timewindow.h"

#include "chart/axisscale.h"

#include <algorithm>
#include <cmath>

TimeWindow Constrain(TimeWindow window, const TimeWindowLimits& limits) {
    const double span = std::clamp(window.Span(), limits.MinSpan, std::max(limits.MinSpan, limits.MaxSpan));
    const double middle = std::clamp(window.From + window.Span() / 2.0, limits.AnchorFrom,
                                     std::max(limits.AnchorFrom, limits.AnchorTo));
    if (span == window.Span() && middle == window.From + window.Span() / 2.0) return window;
    return TimeWindow{middle - span / 2.0, middle + span / 2.0};
}

TimeWindow ZoomAbout(const TimeWindow& window, double at, double factor, const TimeWindowLimits& limits) {
    if (!(factor > 0.0) || !std::isfinite(factor) || !(window.Span() > 0.0)) return window;
    const double span =
        std::clamp(window.Span() / factor, limits.MinSpan, std::max(limits.MinSpan, limits.MaxSpan));
    const double share = (at - window.From) / window.Span();
    const double from = at - share * span;
    return Constrain(TimeWindow{from, from + span}, limits);
}

TimeWindow Pan(const TimeWindow& window, double shift, const TimeWindowLimits& limits) {
    if (!std::isfinite(shift)) return window;
    return Constrain(TimeWindow{window.From + shift, window.To + shift}, limits);
}

TimeWindow AroundReadings(double first, double last, double pixels, double marginPixels, double emptySpan) {
    if (!(last > first)) return TimeWindow{first - emptySpan / 2.0, first + emptySpan / 2.0};
    const double inside = std::max(1.0, pixels - 2.0 * marginPixels);
    const double margin = (last - first) * marginPixels / inside;
    return TimeWindow{first - margin, last + margin};
}

namespace {

// The power of ten of a step of 1, 2 or 5 x 10^n, and its leading figure.
int DecadeOf(double step) {
    return static_cast<int>(std::floor(std::log10(step) + 1e-9));
}

int DecimalsFor(double step) {
    return std::clamp(-DecadeOf(step), 1, 12);
}

} // namespace

TimeTicks TicksFor(const TimeWindow& window, double pixels, const std::function<double(int)>& labelSpace) {
    const double span = window.Span();
    if (!(span > 0.0) || !(pixels > 1.0) || !std::isfinite(span)) return {};
    // SpreadIncrement climbs 1, 2, 5 x 10^n from the power of ten of one pixel's share of the span.
    const double base = std::pow(10.0, std::floor(std::log10(span / pixels)));
    // The label width depends on the decimals, the decimals on the step: a first guess for about ten
    // labels, then again with the decimals that step needs (a wider label can only make the step
    // coarser, which needs no more decimals).
    const int guess = DecimalsFor(span / 10.0);
    double step = SpreadIncrement(base, span, pixels, labelSpace(guess));
    if (DecimalsFor(step) > guess) step = SpreadIncrement(base, span, pixels, labelSpace(DecimalsFor(step)));
    const double leading = step / std::pow(10.0, DecadeOf(step));
    return TimeTicks{step, std::lround(leading) == 2 ? 3 : 4, DecimalsFor(step)};
}
