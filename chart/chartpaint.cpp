/*
 * Paints a chart from finished ChartPaintParams, back to front: panel, grid, projection, readings,
 * frame with ticks, then labels and titles. The pixel places of the grid lines are computed once
 * into GridLines and shared by the grid, the ticks and the labels, so the three agree to the
 * pixel. The cache hands the marker spots and the marker image to the series painting, so that a
 * caller can keep them between paints.
 */
#include "chart/chartpaint.h"

#include "chart/chartmetrics.h"
#include "chart/seriespaint.h"
#include "platform/tcolor.h"

#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <vector>

using namespace ChartMetrics;

namespace {

const QColor kPanelColor(240, 240, 240);

// Pixel places of the grid lines, ticks and labels.
struct GridLines {
    // BottomMajor and BottomValues grow together and match index by index; VerticalMajor matches
    // the params' VerticalLabels in the same way. PaintLabels relies on both pairings.
    std::vector<int> BottomMajor, BottomMinor, VerticalMajor, VerticalMinor;
    // The value of each bottom major line, for its label.
    std::vector<double> BottomValues;
};

// The minor ticks of the step from k * step, those inside the window.
void AddBottomMinorLines(const ChartPaintParams& params, double k, GridLines& grid) {
    const int minorTicks = params.BottomMinorTicks;
    // So dense a set of minor ticks is dropped whole; the major lines are still drawn.
    if (minorTicks >= 1000) return;
    const double step = params.BottomStep;
    for (int j = 1; j <= minorTicks; ++j) {
        // With step 10, four minor ticks and k = 2 this gives 22, 24, 26 and 28.
        const double v = (k + static_cast<double>(j) / (minorTicks + 1)) * step;
        if (v > params.Window.From && v < params.Window.To)
            grid.BottomMinor.push_back(qRound(params.XToPixel(v)));
    }
}

void AddBottomLines(const ChartPaintParams& params, GridLines& grid) {
    if (!(params.BottomStep > 0.0)) return;
    const double step = params.BottomStep;
    // A window from 3 to 17 with step 5 gives first = 1 and last = 3, so labels at 5, 10 and 15.
    // The loop begins at k = 0, which adds no label but supplies the minor ticks between 3 and 5.
    const double first = std::ceil(params.Window.From / step - 1e-9);
    const double last = std::floor(params.Window.To / step + 1e-9);
    // One step before the first label, for the minor ticks ahead of it.
    for (double k = first - 1.0; k <= last && grid.BottomValues.size() < 10000; k += 1.0) {
        if (k >= first) {
            grid.BottomValues.push_back(k * step);
            grid.BottomMajor.push_back(qRound(params.XToPixel(k * step)));
        }
        AddBottomMinorLines(params, k, grid);
    }
}

void AddVerticalLines(const ChartPaintParams& params, GridLines& grid) {
    if (params.VerticalLabels.empty()) return;
    const AxisScale& scale = params.Vertical;
    for (const auto& [value, text] : params.VerticalLabels)
        grid.VerticalMajor.push_back(qRound(params.YToPixel(value)));
    // Begins a step below the lowest label and covers one interval more than there are labels, so
    // the gaps beneath the first and above the last get minor ticks too. Labels 1, 2, 3 with step
    // 1 cover 0 to 4, and the test against the scale drops what lies outside.
    const double first = params.VerticalLabels.front().first - scale.Increment;
    for (std::size_t k = 0; k <= params.VerticalLabels.size(); ++k) {
        for (int j = 1; j <= VerticalMinorTicks; ++j) {
            const double v =
                first + (k + static_cast<double>(j) / (VerticalMinorTicks + 1)) * scale.Increment;
            if (v > scale.Minimum && v < scale.Maximum)
                grid.VerticalMinor.push_back(qRound(params.YToPixel(v)));
        }
    }
}

GridLines GridLinesOf(const ChartPaintParams& params) {
    GridLines grid;
    AddBottomLines(params, grid);
    AddVerticalLines(params, grid);
    return grid;
}

// The panel, its title and the plotting area's background.
void PaintPanel(QPainter& painter, const ChartPaintParams& params) {
    painter.fillRect(QRect(QPoint(0, 0), params.Size), kPanelColor);
    // The title is there but one pixel high, as the station has always shown it.
    QFont titleFont = params.Font;
    // Set on a copy, so params.Font keeps its size; PaintLabels puts that font back on the painter
    // before it writes.
    titleFont.setPixelSize(1);
    painter.setFont(titleFont);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, params.Size.width(), TitleHeight + 1), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("Саморазряд"));
    painter.fillRect(params.Plot, ToQColor(params.Style.Back));
}

QPen GridLinePen(std::uint32_t color, bool dotted) {
    QPen pen(ToQColor(color));
    pen.setWidth(1);
    if (dotted) {
        // Dash lengths count in pen widths, so with a width of 1 this is one pixel on, one off.
        pen.setDashPattern({1.0, 1.0});
        // A square cap adds half the width at each end of every dash: on a vector painter the one-pixel
        // gaps close and the dots join into a line.
        pen.setCapStyle(Qt::FlatCap);
    }
    return pen;
}

void PaintHorizontalLines(QPainter& painter, const QRect& plot, const std::vector<int>& ys,
                          std::uint32_t color, bool dotted) {
    painter.setPen(GridLinePen(color, dotted));
    // No clip is set for the grid, so a place outside the plot has to be skipped here or its line
    // would run across the frame or the labels.
    for (const int y : ys)
        if (y >= plot.top() && y <= plot.bottom()) painter.drawLine(plot.left(), y, plot.right(), y);
}

void PaintVerticalLines(QPainter& painter, const QRect& plot, const std::vector<int>& xs, std::uint32_t color,
                        bool dotted) {
    painter.setPen(GridLinePen(color, dotted));
    for (const int x : xs)
        if (x >= plot.left() && x <= plot.right()) painter.drawLine(x, plot.top(), x, plot.bottom());
}

// Minor lines first, so the major ones lie on top.
void PaintGrid(QPainter& painter, const ChartPaintParams& params, const GridLines& grid) {
    const QRect& plot = params.Plot;
    const auto& colors = params.Style.Grid;
    // Both voltage axes share one scale, so their lines fall on the same rows. The minor pens have
    // the same dash pattern and land dot on dot; the right major pen is dotted over the solid left
    // one, so two different colours alternate along the line.
    PaintHorizontalLines(painter, plot, grid.VerticalMinor, colors[ChartStyle::LeftMinorGrid], true);
    PaintHorizontalLines(painter, plot, grid.VerticalMinor, colors[ChartStyle::RightMinorGrid], true);
    PaintVerticalLines(painter, plot, grid.BottomMinor, colors[ChartStyle::BottomMinorGrid], true);
    PaintHorizontalLines(painter, plot, grid.VerticalMajor, colors[ChartStyle::LeftGrid], false);
    PaintHorizontalLines(painter, plot, grid.VerticalMajor, colors[ChartStyle::RightGrid], true);
    PaintVerticalLines(painter, plot, grid.BottomMajor, colors[ChartStyle::BottomGrid], false);
}

QRect FrameOf(const QRect& plot) {
    // QRect's right and bottom are the last pixels inside: a plot from 50 to 149 gets a frame from
    // 48 to 151.
    return plot.adjusted(-FrameWidth, -FrameWidth, FrameWidth, FrameWidth);
}

void PaintFrame(QPainter& painter, const ChartPaintParams& params, const GridLines& grid) {
    const QRect& plot = params.Plot;
    const QRect outer = FrameOf(plot);
    // Filled strips keep the frame at its exact width, clear of the plotting area. Coming after
    // the series, they cover what reaches into the two pixels around the plot.
    painter.fillRect(QRect(outer.left(), outer.top(), outer.width(), FrameWidth), Qt::black);
    painter.fillRect(QRect(outer.left(), plot.bottom() + 1, outer.width(), FrameWidth), Qt::black);
    painter.fillRect(QRect(outer.left(), plot.top(), FrameWidth, plot.height()), Qt::black);
    painter.fillRect(QRect(plot.right() + 1, plot.top(), FrameWidth, plot.height()), Qt::black);
    painter.setPen(QPen(Qt::black, 1));
    for (const int x : grid.BottomMajor)
        painter.drawLine(x, outer.bottom() + 1, x, outer.bottom() + TickLength);
    for (const int y : grid.VerticalMajor) {
        painter.drawLine(outer.left() - TickLength, y, outer.left() - 1, y);
        painter.drawLine(outer.right() + 1, y, outer.right() + TickLength, y);
    }
}

// The voltage labels on both sides, the time labels below and the bottom axis title.
void PaintLabels(QPainter& painter, const ChartPaintParams& params, const GridLines& grid) {
    const QRect outer = FrameOf(params.Plot);
    const int h = params.LabelHeight;
    const int width = params.Size.width();
    painter.setFont(params.Font);
    painter.setPen(QPen(Qt::black, 1));
    // This undoes the sums in ChartPaintParams::For. With a title strip of 13 and labels 30 wide
    // the plot starts at 51, the frame at 49, and labelRight is 43: the widest label ends there
    // and leaves the first 13 pixels to the side title.
    const int labelRight = outer.left() - TickLength - LabelGap;
    // The extra 1 is there because right() is still a pixel of the frame.
    const int labelLeft = outer.right() + TickLength + LabelGap + 1;
    for (std::size_t i = 0; i < params.VerticalLabels.size(); ++i) {
        const int y = grid.VerticalMajor[i] - h / 2;
        const QString& text = params.VerticalLabels[i].second;
        painter.drawText(QRect(0, y, labelRight, h), Qt::AlignRight | Qt::AlignVCenter, text);
        painter.drawText(QRect(labelLeft, y, width - labelLeft, h), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    const int bottomLabelTop = outer.bottom() + TickLength + 1;
    // The 200-pixel box serves to centre the text on its tick; it is not a limit on the label's
    // width.
    for (std::size_t k = 0; k < grid.BottomMajor.size(); ++k)
        painter.drawText(QRect(grid.BottomMajor[k] - 100, bottomLabelTop, 200, h),
                         Qt::AlignHCenter | Qt::AlignTop,
                         FormatAxisValue(grid.BottomValues[k], params.BottomDecimals));
    // Must match the bottom space reserved in ChartPaintParams::For, or the title would run into
    // the labels or off the picture.
    const int bottomTitleTop = bottomLabelTop + std::max(BottomLabelsSize, h);
    painter.drawText(
        QRect(params.Plot.left(), bottomTitleTop, params.Plot.width(), params.Size.height() - bottomTitleTop),
        Qt::AlignHCenter | Qt::AlignVCenter, params.BottomTitle);
}

// "Напряжение, В" turned up along both sides.
void PaintSideTitles(QPainter& painter, const ChartPaintParams& params) {
    const QRect& plot = params.Plot;
    const int h = params.LabelHeight;
    const auto titleAt = [&](int centreX) {
        // Translation and rotation add up on the painter; without save and restore the second
        // title would be placed in the turned coordinates of the first.
        painter.save();
        painter.translate(centreX, plot.center().y());
        painter.rotate(-90);
        // After the turn the text runs up the picture, so the box is as wide as the plot is high,
        // centred on the origin just set.
        painter.drawText(QRect(-plot.height() / 2, -h / 2, plot.height(), h), Qt::AlignCenter,
                         QStringLiteral("Напряжение, В"));
        painter.restore();
    };
    // The centre of the strip the layout keeps for the title: x = 6 when h is 13.
    titleAt(std::max(LeftTitleSize, h) / 2);
    titleAt(params.Size.width() - std::max(RightTitleSize, h) / 2 - 1);
}

// The band where the fitted curve may run, the curve itself dashed, and the end voltage as a level: under
// the readings, so the readings stay what the eye finds first.
void PaintProjection(QPainter& painter, const ChartPaintParams& params) {
    const ChartProjection& projection = params.Projection;
    if (projection.Empty()) return;
    painter.save();
    // The band is not taken into the voltage scale and the curve may run past the time window, so
    // both can leave the plot.
    painter.setClipRect(params.Plot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor back = ToQColor(params.Style.Back);
    // The colours follow the background, so the curve and the level stand out on dark and light
    // styles alike.
    const bool dark = back.lightness() < 128;
    const QColor curveColor = dark ? QColor(255, 200, 0) : QColor(200, 110, 0);
    const std::vector<ChartProjection::Point>& curve = projection.Curve;
    // One point makes neither a line nor a band; the end voltage below is drawn regardless.
    if (curve.size() >= 2) {
        // The outline runs forward along High and back along Low, which closes it into one shape.
        // A bound that is not finite is put at the scale's end, so the band opens to the edge of
        // the plot. Days become axis units on the way: with 24 units per day, 0.5 lies at 12.
        QPolygonF band;
        for (const ChartProjection::Point& p : curve)
            band << params.ToPixel(p.Days * params.UnitsPerDay,
                                   std::isfinite(p.High) ? p.High : params.Vertical.Maximum);
        for (auto p = curve.rbegin(); p != curve.rend(); ++p)
            band << params.ToPixel(p->Days * params.UnitsPerDay,
                                   std::isfinite(p->Low) ? p->Low : params.Vertical.Minimum);
        QColor fill = curveColor;
        fill.setAlpha(dark ? 70 : 60);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawPolygon(band);
        QPolygonF line;
        for (const ChartProjection::Point& p : curve)
            line << params.ToPixel(p.Days * params.UnitsPerDay, p.Y);
        QPen pen(curveColor, 1.5);
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(line);
    }
    if (projection.EndVolts) {
        // When there are readings, the layout has taken a finite end voltage into the scale, so
        // the level falls inside the plot.
        const double y = params.YToPixel(*projection.EndVolts);
        QPen pen(dark ? QColor(255, 80, 80) : QColor(200, 0, 0), 1.5);
        pen.setStyle(Qt::DashDotLine);
        painter.setPen(pen);
        painter.drawLine(QPointF(params.Plot.left(), y), QPointF(params.Plot.right(), y));
    }
    // Also ends the clip and the antialiasing, neither of which is meant for the series and labels
    // that follow.
    painter.restore();
}

} // namespace

void PaintChart(QPainter& painter, const ChartPaintParams& params, ChartPaintCache& cache) {
    painter.save();
    // Lines one pixel wide at whole-pixel places stay sharp this way; PaintProjection turns
    // smoothing on for itself.
    painter.setRenderHint(QPainter::Antialiasing, false);
    PaintPanel(painter, params);
    const GridLines grid = GridLinesOf(params);
    PaintGrid(painter, params, grid);
    PaintProjection(painter, params);
    PaintSeries(painter, params, cache.Spots, cache.Stamp);
    PaintFrame(painter, params, grid);
    PaintLabels(painter, params, grid);
    PaintSideTitles(painter, params);
    painter.restore();
}

void PaintChart(QPainter& painter, const ChartPaintParams& params) {
    // A cache for a single picture: its buffers are built and dropped with this call. Repeated
    // paints save that work by passing their own cache to the other overload.
    ChartPaintCache cache;
    PaintChart(painter, params, cache);
}
