/*
 * Lays out one chart picture for a given size without drawing it. ChartPaintParams::For works in a
 * fixed order, because each result feeds the next: the font height gives the plot's height, that
 * gives the voltage scale, the widest voltage label gives the plot's width, and the width decides
 * the time window and bottom labels.
 */
#include "chart/chartlayout.h"

#include "chart/chartmetrics.h"

#include <QFontMetrics>

#include <cmath>

using namespace ChartMetrics;

namespace {

QFont AxisFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    return font;
}

// The voltage labels of a scale, at most a thousand.
std::vector<std::pair<double, QString>> VerticalLabelsOf(const AxisScale& scale) {
    std::vector<std::pair<double, QString>> labels;
    if (!(scale.Increment > 0.0)) return labels;
    const double step = scale.Increment;
    // Labels are whole multiples of the step, so rounding errors do not add up. The 1e-9 saves a
    // label at the very end: 0.3 / 0.1 comes out just below 3 and would otherwise lose its last
    // one.
    const double first = std::ceil(scale.Minimum / step - 1e-9);
    const double last = std::floor(scale.Maximum / step + 1e-9);
    for (double k = first; k <= last && labels.size() < 1000; k += 1.0)
        labels.emplace_back(k * step, FormatAxisValue(k * step, 2));
    return labels;
}

int WidestLabel(const std::vector<std::pair<double, QString>>& labels, const QFontMetrics& metrics) {
    // Starting from the usual size keeps the plot from shifting until a label is really wider.
    int widest = SideLabelsSize;
    for (const auto& [value, text] : labels)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    return widest;
}

// The fitted view labels the rebuild's axis as the station always has: its increment, spread when
// labels would crowd.
void FitBottomLabels(ChartPaintParams& params, const TimeAxis& axis, const QFontMetrics& metrics) {
    params.BottomMinorTicks = axis.MinorTickCount;
    // BottomStep then stays 0, and the drawing leaves out the bottom lines, minor ticks included.
    if (!(axis.Maximum > 0.0 && axis.Increment > 0.0)) return;
    // The label before the maximum can be the wider one: 9.5 takes more room than 10.
    const int labelWidth =
        std::max(metrics.horizontalAdvance(FormatAxisValue(axis.Maximum, 1)),
                 metrics.horizontalAdvance(FormatAxisValue(axis.Maximum - axis.Increment, 1)));
    params.BottomStep =
        SpreadIncrement(axis.Increment, axis.Maximum, params.Plot.width(), labelWidth + BottomLabelGap);
}

// The rebuild's ladder has no rungs for a window that starts elsewhere than 0 or spans a fraction of a
// unit: such a window gets round steps of its own, with the decimals they need.
void WindowBottomLabels(ChartPaintParams& params, const QFontMetrics& metrics) {
    const TimeWindow& window = params.Window;
    // The label width depends on the decimals, which are settled together with the step, so the
    // width goes in as a function of them.
    const TimeTicks ticks = TicksFor(window, params.Plot.width(), [&](int decimals) {
        return std::max(metrics.horizontalAdvance(FormatAxisValue(window.From, decimals)),
                        metrics.horizontalAdvance(FormatAxisValue(window.To, decimals))) +
               BottomLabelGap;
    });
    params.BottomStep = ticks.Step;
    params.BottomMinorTicks = ticks.MinorTickCount;
    params.BottomDecimals = ticks.Decimals;
}

} // namespace

ChartPaintParams ChartPaintParams::For(QSize size, const ChartSeries& series, const TimeAxis& axis,
                                       const ChartView& view, const ChartStyle& style,
                                       const ChartProjection& projection) {
    ChartPaintParams params;
    params.Size = size;
    params.Font = AxisFont();
    params.Style = style;
    params.Points = series.Points();
    params.BottomTitle = axis.Title;
    const QFontMetrics metrics(params.Font);
    params.LabelHeight = metrics.height();
    const int h = params.LabelHeight;

    // The highest voltage label is centred on its line, so half its height may stand above the
    // plot. With h = 13 this gives max(6, 7) + 2 = 9.
    const int top = std::max(TitleHeight + TopAxisTitleSize, (h + 1) / 2) + FrameWidth;
    const int bottomSpace =
        FrameWidth + TickLength + std::max(BottomLabelsSize, h) + std::max(BottomTitleSize, h + 2);
    const int plotHeight = std::max(2, size.height() - top - bottomSpace);

    params.Projection = projection;
    params.UnitsPerDay = axis.UnitsPerDay;
    const bool empty = series.Empty();
    // Low above high is deliberate: FitAutoScale reads it as "no data" and returns 0 to 1. The
    // projection is left out then, or these placeholder limits would mix with its values.
    double low = empty ? 1.0 : series.MinY();
    double high = empty ? 0.0 : series.MaxY();
    if (!empty) {
        const auto takeIn = [&](double y) {
            // An infinite value would make FitAutoScale drop the readings' range for its 0 to 1
            // fallback.
            if (!std::isfinite(y)) return;
            low = std::min(low, y);
            high = std::max(high, y);
        };
        if (projection.EndVolts) takeIn(*projection.EndVolts);
        for (const ChartProjection::Point& point : projection.Curve)
            takeIn(point.Y);
    }
    params.Vertical = FitAutoScale(low, high, plotHeight, 2.0 * h, MarkerRadius + 1, VerticalMinIncrement);
    params.VerticalLabels = VerticalLabelsOf(params.Vertical);
    const int sideSpace = WidestLabel(params.VerticalLabels, metrics) + LabelGap + TickLength + FrameWidth;
    const int left = std::max(LeftTitleSize, h) + sideSpace;
    const int right = std::max(RightTitleSize, h) + sideSpace;
    params.Plot = QRect(left, top, std::max(2, size.width() - left - right), plotHeight);

    // Needs the plot's final width, and must come before the bottom labels, which read Window.
    params.Window = view.Visible(series, axis, params.Plot.width());
    if (view.CurrentMode() == ChartView::Mode::Fitted)
        FitBottomLabels(params, axis, metrics);
    else
        WindowBottomLabels(params, metrics);
    return params;
}
