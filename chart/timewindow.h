#pragma once

#include <functional>

// The stretch of the time axis the operator looks at once he zooms or pans, in axis units. Pure
// arithmetic, so the zoom and pan rules are tested without a widget.
struct TimeWindow {
    double From = 0.0;
    double To = 1.0;
    double Span() const { return To - From; }
    bool operator==(const TimeWindow&) const = default;
};

// What keeps a window useful: no narrower than MinSpan (labels would need more decimals than the
// readings carry), no wider than MaxSpan, and its middle within [AnchorFrom, AnchorTo] (the readings and
// the fitted axis), so the curve cannot be panned out of reach.
struct TimeWindowLimits {
    double MinSpan = 0.0;
    double MaxSpan = 0.0;
    double AnchorFrom = 0.0;
    double AnchorTo = 0.0;
};

TimeWindow Constrain(TimeWindow window, const TimeWindowLimits& limits);

// Narrowed by `factor` (above 1 zooms in, below 1 out) about the time `at`, which keeps its place on
// the axis unless a limit moves the window.
TimeWindow ZoomAbout(const TimeWindow& window, double at, double factor, const TimeWindowLimits& limits);

// Moved by `shift` axis units (positive: later times come into view).
TimeWindow Pan(const TimeWindow& window, double shift, const TimeWindowLimits& limits);

// From the first to the last reading, widened by `marginPixels` at both ends of an axis of `pixels` steps
// (its width less one) so that the end markers show whole. Readings all at one time get a window `emptySpan`
// wide around them.
TimeWindow AroundReadings(double first, double last, double pixels, double marginPixels, double emptySpan);

// Labels of a window: a step of 1, 2 or 5 x 10^n that keeps labels apart, minor ticks that split it
// into round parts, and the decimals its labels need.
struct TimeTicks {
    double Step = 0.0;
    int MinorTickCount = 0;
    int Decimals = 1;
};
// `labelSpace(decimals)` is the room in pixels one label with that many decimals takes, gap included.
TimeTicks TicksFor(const TimeWindow& window, double pixels, const std::function<double(int)>& labelSpace);
