#pragma once

#include "chart/axisscale.h"
#include "chart/chartlayout.h"
#include "chart/chartpaint.h"
#include "chart/chartseries.h"
#include "chart/chartview.h"
#include "chart/timewindow.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QPainter;

// The self-discharge chart: one line series (`LineSeriesCHDCHU`) over a bottom time axis whose fitted
// view starts at 0, and two voltage axes that scale themselves to the data. Colours are 0x00BBGGRR.
// The widget holds the series, the axis, the view and the style, and answers the mouse; the layout and
// the drawing are the chart library's functions, which draw the same chart anywhere else too.
//
// The operator may look closer: the wheel zooms the time axis about the mouse, dragging pans, and the
// context menu shows the whole test (first to last reading, following new readings) or returns to the
// fitted view, as does a double click. A zoomed or panned window stays where the operator put it when
// readings arrive; emptied (a new test), the chart returns to the fitted view. Hovering shows the
// reading nearest in time to the mouse.
class ChartWidget : public QWidget {
    Q_OBJECT
public:
    explicit ChartWidget(QWidget* parent = nullptr);

    using Point = ChartPoint;

    // Series.
    void ClearPoints();
    // Kept in ascending X order whatever the order of adding; equal X keep their order.
    void AddPoint(double x, double y, std::uint32_t color);
    // All points at once, in any order: as adding them one by one, without the cost of inserting each
    // in place when they come unordered.
    void SetPoints(std::vector<Point> points);
    const std::vector<Point>& Points() const { return series_.Points(); }
    // Counts every change of the points, so that whoever added them can tell nobody else did since.
    std::uint64_t PointsRevision() const { return series_.Revision(); }
    const ChartSeries& Series() const { return series_; }
    void SetSeriesColor(std::uint32_t color);
    std::uint32_t SeriesColor() const { return seriesColor_; }
    void SetPointerVisible(bool visible);
    bool PointerVisible() const { return style_.Markers; }
    void SetPointerPenColor(std::uint32_t color);
    std::uint32_t PointerPenColor() const { return style_.MarkerPen; }
    void SetPointerBrushColor(std::uint32_t color);
    std::uint32_t PointerBrushColor() const { return style_.MarkerBrush; }

    // Chart.
    void SetBackColor(std::uint32_t color);
    std::uint32_t BackColor() const { return style_.Back; }
    // The six grid pens, in this order: left minor, right minor, bottom minor, left, right, bottom.
    using GridPen = ChartStyle::GridPen;
    using enum ChartStyle::GridPen;
    void SetGridColor(GridPen pen, std::uint32_t color);
    std::uint32_t GridColor(GridPen pen) const { return style_.Grid[pen]; }
    const ChartStyle& Style() const { return style_; }

    // Bottom axis (minimum fixed at 0).
    void SetBottomTitle(const QString& title);
    QString BottomTitle() const { return axis_.Title; }
    void SetBottomMaximum(double maximum);
    double BottomMaximum() const { return axis_.Maximum; }
    void SetBottomIncrement(double increment);
    double BottomIncrement() const { return axis_.Increment; }
    void SetBottomMinorTickCount(int count);
    int BottomMinorTickCount() const { return axis_.MinorTickCount; }

    // How many axis units make a day: 86400 for seconds, 1440 for minutes, 24 for hours, 1 for days.
    // The rebuild sets it with the axis title; an operator's window keeps its times when it changes.
    void SetUnitsPerDay(double units);
    double UnitsPerDay() const { return axis_.UnitsPerDay; }
    const TimeAxis& Axis() const { return axis_; }

    // The end voltage, the fitted curve and its band over the readings; an empty one takes them away. A
    // window of the operator's may reach as far as the curve does, past the last reading.
    void SetProjection(ChartProjection projection);
    const ChartProjection& Projection() const { return projection_; }
    // From the first reading to the curve's end ("Показать прогноз" in the menu); nothing without a curve.
    void ShowProjection();

    // Time window. The fitted view is 0 to the bottom maximum, as the rebuild fits it.
    using TimeView = ChartView::Mode;
    TimeView View() const { return view_.CurrentMode(); }
    void ShowFittedView();
    // First to last reading; follows the readings as they come.
    void ShowWholeTest();
    // The view the chart opens with, at start-up and for each new test (once its first readings
    // come): the fitted view, as it always was, or the whole test. Chosen now on a chart that shows its
    // fitted view, the whole test is shown at once.
    void SetOpeningView(TimeView view);
    TimeView OpeningView() const { return opening_; }
    // A window of the operator's, in axis units, kept within sensible limits; none on an empty chart.
    void ShowTime(const TimeWindow& window);
    // Zoomed by `factor` (above 1 closer) about the axis time `at`, which stays under the mouse.
    void ZoomTimeAbout(double at, double factor);
    // The time window drawn at the widget's present size, in axis units.
    TimeWindow VisibleTime() const;
    // The axis time under a pixel column of the widget.
    double TimeAtPixel(double x) const;
    // The pixel column of an axis time.
    double PixelOfTime(double time) const;

    // Cursor. The reading nearest in time to an axis time, among those in the visible window; its
    // index in Points().
    std::optional<std::size_t> NearestVisiblePoint(double time) const;
    // The reading the cursor shows now, and the lines of its label box.
    std::optional<std::size_t> CursorPoint() const;
    QStringList CursorText() const;
    // Calendar time of a reading from its instrument time in days (X / UnitsPerDay() whatever the axis
    // unit); none when not known. No source: the cursor shows no calendar line.
    using CalendarSource = std::function<std::optional<QDateTime>(double instrumentDays)>;
    void SetCalendarSource(CalendarSource source);

    // Context menu: the chart's own entries, then whatever the extender adds.
    using ContextMenuExtender = std::function<void(QMenu&)>;
    void SetContextMenuExtender(ContextMenuExtender extender);
    void FillContextMenu(QMenu& menu);

    // The scale both voltage axes show at the widget's present size.
    AxisScale VerticalScale() const;
    // The plotting area (inside the frame) at the widget's present size.
    QRect PlotArea() const;

    // The chart as shown, at the widget's size, without the hover cursor.
    QImage Picture();

    // Draws the whole chart at the widget's size, without the hover cursor; what paintEvent shows.
    void Paint(QPainter& painter);
    // The chart laid out at the widget's size, or at another (a report's page, a thumbnail), for
    // PaintChart. It refers to the widget's points: use it before they change.
    ChartPaintParams PaintParams() const;
    ChartPaintParams PaintParams(QSize size) const;

    QSize sizeHint() const override { return QSize(585, 425); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QStringList CursorLinesFor(std::size_t index) const;
    TimeAxis ReachAxis() const;
    void SetHover(std::optional<QPoint> at);
    void PaintCursor(QPainter& painter, const ChartPaintParams& params);
    void Changed();
    void PointsChanged();

    ChartSeries series_;
    std::uint32_t seriesColor_ = 0x00FF00;
    ChartStyle style_;
    ChartProjection projection_;
    TimeAxis axis_;
    ChartView view_;
    TimeView opening_ = TimeView::Fitted;
    // The series is empty or was until its last change: the next readings open the view.
    bool openingDue_ = true;
    std::optional<QPoint> hover_;
    CalendarSource calendar_;
    ContextMenuExtender menuExtender_;

    // The chart as last drawn: the cursor moves over it without drawing 10^6 points again.
    QImage drawn_;
    bool drawnStale_ = true;

    // A repaint is already asked for: adding 10^5 points asks once, not 10^5 times.
    bool repaintPending_ = false;
    // Drawing memory kept between paints.
    ChartPaintCache paintCache_;
};
