#pragma once

#include "chart/axisscale.h"
#include "chart/chartseries.h"
#include "chart/chartview.h"
#include "chart/timewindow.h"

#include <QFont>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// The chart's colours (0x00BBGGRR) and whether each reading gets a marker.
struct ChartStyle {
    // The six grid pens, in this order: left minor, right minor, bottom minor, left, right, bottom.
    enum GridPen {
        LeftMinorGrid,
        RightMinorGrid,
        BottomMinorGrid,
        LeftGrid,
        RightGrid,
        BottomGrid,
        GridPenCount
    };

    std::uint32_t Back = 0x000000;
    std::array<std::uint32_t, GridPenCount> Grid{4539717, 4539717, 4539717, 4539717, 4539717, 4539717};
    bool Markers = true;
    std::uint32_t MarkerPen = 4259584;
    std::uint32_t MarkerBrush = 0x000000;
};

// What the test's analysis lays over the readings, in instrument days and volts (so it stays right when
// the axis changes its unit): the end voltage as a level across the plot, and the fitted curve with the
// band of where it may run, drawn on past the last reading. Empty: the readings alone, as the chart
// always was.
struct ChartProjection {
    struct Point {
        double Days = 0;
        double Y = 0;
        double Low = 0;
        double High = 0;
    };
    std::optional<double> EndVolts;
    std::vector<Point> Curve; // in ascending time
    bool Empty() const { return !EndVolts && Curve.empty(); }
};

// Everything one drawing of the chart needs, laid out for one size: a widget, an image, a page of a
// report or a thumbnail each get their own from ChartPaintParams::For.
struct ChartPaintParams {
    // The whole picture: the panel around the plot, its labels and titles.
    QSize Size;
    // The plotting area, inside the frame.
    QRect Plot;
    QFont Font;
    int LabelHeight = 0;
    ChartStyle Style;
    // The series' own points, in ascending X: valid while the series is not changed.
    std::span<const ChartPoint> Points;
    ChartProjection Projection;
    double UnitsPerDay = 1; // of the bottom axis
    // Both voltage axes, and their labels (value and text).
    AxisScale Vertical;
    std::vector<std::pair<double, QString>> VerticalLabels;
    // The time window shown; in the fitted view 0 to the axis maximum.
    TimeWindow Window;
    QString BottomTitle;
    // The bottom labels' step (none when 0), the minor ticks between them and the labels' decimals.
    double BottomStep = 0.0;
    int BottomMinorTicks = 0;
    int BottomDecimals = 1;

    // The voltage axes take in the end voltage and the fitted curve (not its band, which may reach far).
    static ChartPaintParams For(QSize size, const ChartSeries& series, const TimeAxis& axis,
                                const ChartView& view, const ChartStyle& style,
                                const ChartProjection& projection = {});

    double XToPixel(double x) const;
    double YToPixel(double y) const;
    QPointF ToPixel(double x, double y) const { return QPointF(XToPixel(x), YToPixel(y)); }
    double PixelToX(double px) const;
};

// Far-off values stay far off the plotting area without overflowing the rasteriser's integers.
inline double ClampPixel(double v) {
    constexpr double limit = 1e6;
    if (!(v > -limit)) return -limit;
    return std::min(v, limit);
}

// std::lround for a pixel (at most ClampPixel's limit away), without the library call that costs more
// than the rest of a point's work when there are 10^6 of them. It differs from std::lround only just
// below a half (0.49999999999999994 gives 1), a pixel no one sees.
inline int RoundPixel(double v) {
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): see above
    return v >= 0.0 ? static_cast<int>(v + 0.5) : -static_cast<int>(0.5 - v);
}

inline double ChartPaintParams::XToPixel(double x) const {
    return ClampPixel(Plot.left() + (x - Window.From) / (Window.To - Window.From) * (Plot.width() - 1));
}

inline double ChartPaintParams::YToPixel(double y) const {
    return ClampPixel(Plot.bottom() -
                      (y - Vertical.Minimum) / (Vertical.Maximum - Vertical.Minimum) * (Plot.height() - 1));
}

inline double ChartPaintParams::PixelToX(double px) const {
    return Window.From + (px - Plot.left()) / std::max(1, Plot.width() - 1) * Window.Span();
}
