/*
 * Holds the chart's readings, axis, style, view and projection, and shows them through a cached
 * image. A setter that alters the drawing calls Changed, which marks the image stale and asks for
 * one repaint; Picture redraws the image when it is stale or no longer fits the widget. The hover
 * cursor is painted over that image in paintEvent, so moving the mouse does not redraw the chart.
 * Mouse handling and painting both take their geometry from PaintParams, which keeps pixels and
 * times in agreement. Zooming, dragging and menu commands go through the view, and repaint when it
 * reports a change.
 */
#include "chart/chartwidget.h"

#include "chart/cursortext.h"
#include "platform/tcolor.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// One notch of the wheel narrows or widens the time window by this factor.
constexpr double WheelZoom = 1.25;
// The cursor's ring, the gap between it and its label box, and the box's inner margin.
constexpr int CursorRadius = 5;
constexpr int CursorGap = 8;
constexpr int CursorPadding = 4;

// The cursor's label box beside the reading drawn at `at`.
void PaintCursorBox(QPainter& painter, const ChartPaintParams& params, QPoint at, const QStringList& lines) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(params.Font);
    const QFontMetrics metrics(params.Font);
    int textWidth = 0;
    for (const QString& text : lines)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(text));
    const QSize box(textWidth + 2 * CursorPadding,
                    static_cast<int>(lines.size()) * metrics.height() + 2 * CursorPadding);
    const QRect where = PlaceCursorBox(params.Plot, at, box, CursorGap);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(255, 255, 225));
    // A one pixel pen draws the right and bottom edges just outside the rectangle given, so it is
    // shrunk by one to stay within the box.
    painter.drawRect(where.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    for (qsizetype k = 0; k < lines.size(); ++k)
        painter.drawText(QRect(where.left() + CursorPadding,
                               where.top() + CursorPadding + static_cast<int>(k) * metrics.height(),
                               textWidth, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, lines[k]);
}

} // namespace

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent) {
    // Tells Qt not to clear the widget before painting, which avoids flicker; paintEvent therefore
    // has to cover the whole area, as the cached image does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends move events only while a button is held, and the hover cursor
    // would not follow the mouse.
    setMouseTracking(true);
}

// Several changes before the next paint share one update(). The two flags are separate because
// Picture can also be called outside a paint event: that refreshes the image while the repaint is
// still pending.
void ChartWidget::Changed() {
    drawnStale_ = true;
    if (!repaintPending_) {
        repaintPending_ = true;
        update();
    }
}

// Runs after the series has really changed. The opening view is applied once, at the first
// readings after an empty series, so later readings do not override a view the operator has picked
// since.
void ChartWidget::PointsChanged() {
    // A window chosen within the readings of a test means nothing for the next one.
    if (series_.Empty()) {
        view_.ShowFitted();
        openingDue_ = true;
    } else if (openingDue_) {
        openingDue_ = false;
        if (opening_ == TimeView::WholeTest) view_.ShowWholeTest(series_);
    }
    Changed();
}

void ChartWidget::SetOpeningView(TimeView view) {
    opening_ = view == TimeView::WholeTest ? TimeView::WholeTest : TimeView::Fitted;
    // With no readings yet this changes nothing, and PointsChanged applies the opening view when
    // the first ones arrive.
    if (opening_ == TimeView::WholeTest && View() == TimeView::Fitted) ShowWholeTest();
}

void ChartWidget::ClearPoints() {
    if (series_.Clear()) PointsChanged();
}

void ChartWidget::SetPoints(std::vector<Point> points) {
    if (series_.Set(std::move(points))) PointsChanged();
}

void ChartWidget::AddPoint(double x, double y, std::uint32_t color) {
    if (series_.Add(x, y, color)) PointsChanged();
}

void ChartWidget::SetSeriesColor(std::uint32_t color) {
    // Only points added from now on take it; nothing already drawn changes.
    seriesColor_ = color;
}

void ChartWidget::SetPointerVisible(bool visible) {
    // As in the setters below, an unchanged value leaves the cached image valid and costs no
    // redraw.
    if (style_.Markers != visible) {
        style_.Markers = visible;
        Changed();
    }
}

void ChartWidget::SetPointerPenColor(std::uint32_t color) {
    if (style_.MarkerPen != color) {
        style_.MarkerPen = color;
        Changed();
    }
}

void ChartWidget::SetPointerBrushColor(std::uint32_t color) {
    if (style_.MarkerBrush != color) {
        style_.MarkerBrush = color;
        Changed();
    }
}

void ChartWidget::SetBackColor(std::uint32_t color) {
    if (style_.Back != color) {
        style_.Back = color;
        Changed();
    }
}

void ChartWidget::SetGridColor(GridPen pen, std::uint32_t color) {
    // The pen indexes the colour array, so a value outside it is ignored.
    if (pen < 0 || pen >= GridPenCount) return;
    if (style_.Grid[pen] != color) {
        style_.Grid[pen] = color;
        Changed();
    }
}

void ChartWidget::SetBottomTitle(const QString& title) {
    if (axis_.Title != title) {
        axis_.Title = title;
        Changed();
    }
}

void ChartWidget::SetBottomMaximum(double maximum) {
    if (axis_.Maximum != maximum) {
        axis_.Maximum = maximum;
        Changed();
    }
}

void ChartWidget::SetBottomIncrement(double increment) {
    if (axis_.Increment != increment) {
        axis_.Increment = increment;
        Changed();
    }
}

void ChartWidget::SetBottomMinorTickCount(int count) {
    if (axis_.MinorTickCount != count) {
        axis_.MinorTickCount = count;
        Changed();
    }
}

void ChartWidget::SetUnitsPerDay(double units) {
    // Written as a negated comparison so that NaN is refused too; the units are later used as a
    // divisor.
    if (!(units > 0.0) || !std::isfinite(units) || units == axis_.UnitsPerDay) return;
    // Must come before the new value is stored, as the conversion needs the old units as well.
    view_.ChangeUnits(axis_.UnitsPerDay, units);
    axis_.UnitsPerDay = units;
    Changed();
}

void ChartWidget::ShowFittedView() {
    if (view_.ShowFitted()) Changed();
}

void ChartWidget::ShowWholeTest() {
    if (view_.ShowWholeTest(series_)) Changed();
}

// A copy of the axis, stretched to the last point of the projection, for use in limits. With 24
// units a day, a maximum of 12 and a curve ending at day 2, it reaches 48. The axis itself stays
// as it was, so the fitted view does not widen.
TimeAxis ChartWidget::ReachAxis() const {
    TimeAxis reach = axis_;
    if (!projection_.Curve.empty())
        reach.Maximum = std::max(reach.Maximum, projection_.Curve.back().Days * axis_.UnitsPerDay);
    return reach;
}

void ChartWidget::ShowProjection() {
    if (series_.Empty() || projection_.Curve.empty()) return;
    // Should the projection end at or before the first reading, ShowTime refuses the window and
    // the view stays.
    ShowTime(TimeWindow{Points().front().X, projection_.Curve.back().Days * axis_.UnitsPerDay});
}

void ChartWidget::SetProjection(ChartProjection projection) {
    projection_ = std::move(projection);
    Changed();
}

void ChartWidget::ShowTime(const TimeWindow& window) {
    if (view_.ShowTime(window, series_, ReachAxis())) Changed();
}

void ChartWidget::ZoomTimeAbout(double at, double factor) {
    const TimeAxis reach = ReachAxis();
    // The limits come from the stretched axis but the starting window from what is shown.
    // ChartView::Zoom takes one axis for both, so given the stretched one it would start a fitted
    // view from the wrong window.
    if (view_.ShowTime(ZoomAbout(VisibleTime(), at, factor, ChartView::Limits(series_, reach)), series_,
                       reach))
        Changed();
}

TimeWindow ChartWidget::VisibleTime() const {
    return PaintParams().Window;
}

double ChartWidget::TimeAtPixel(double x) const {
    return PaintParams().PixelToX(x);
}

double ChartWidget::PixelOfTime(double time) const {
    return PaintParams().XToPixel(time);
}

std::optional<std::size_t> ChartWidget::NearestVisiblePoint(double time) const {
    return series_.NearestIn(VisibleTime(), time);
}

// Nothing while the mouse is off the plot, during a drag, or when no reading lies in the visible
// window.
std::optional<std::size_t> ChartWidget::CursorPoint() const {
    if (!hover_ || view_.Dragging()) return std::nullopt;
    const ChartPaintParams params = PaintParams();
    return series_.NearestIn(params.Window, params.PixelToX(hover_->x()));
}

QStringList ChartWidget::CursorText() const {
    const std::optional<std::size_t> index = CursorPoint();
    return index ? CursorLinesFor(*index) : QStringList();
}

// The index must be a valid one in Points(), such as NearestIn returns; it is not checked here.
QStringList ChartWidget::CursorLinesFor(std::size_t index) const {
    const Point& point = Points()[index];
    CursorReading reading;
    reading.X = point.X;
    reading.Y = point.Y;
    reading.FirstX = Points().front().X;
    reading.UnitsPerDay = axis_.UnitsPerDay;
    reading.Unit = UnitOfTitle(axis_.Title);
    // The calendar source takes days: 36 on an axis of hours is passed as 1.5.
    if (calendar_) reading.Calendar = calendar_(point.X / axis_.UnitsPerDay);
    return CursorLines(reading);
}

void ChartWidget::SetCalendarSource(CalendarSource source) {
    calendar_ = std::move(source);
    // The calendar affects just the cursor's text, so the cached image is not marked stale.
    if (hover_) update();
}

void ChartWidget::SetContextMenuExtender(ContextMenuExtender extender) {
    menuExtender_ = std::move(extender);
}

void ChartWidget::FillContextMenu(QMenu& menu) {
    QAction* whole =
        menu.addAction(QStringLiteral("Показать испытание целиком"), this, &ChartWidget::ShowWholeTest);
    // Each entry is disabled where its command would have nothing to show or is already in effect.
    whole->setEnabled(!series_.Empty() && View() != TimeView::WholeTest);
    QAction* fitted =
        menu.addAction(QStringLiteral("Вернуть исходный вид графика"), this, &ChartWidget::ShowFittedView);
    fitted->setEnabled(View() != TimeView::Fitted);
    QAction* ahead = menu.addAction(QStringLiteral("Показать прогноз"), this, &ChartWidget::ShowProjection);
    ahead->setEnabled(!series_.Empty() && !projection_.Curve.empty());
    // Called last, so the extender sees the finished menu and what it appends follows the chart's
    // own entries.
    if (menuExtender_) menuExtender_(menu);
}

void ChartWidget::SetHover(std::optional<QPoint> at) {
    if (at == hover_) return;
    hover_ = at;
    // Only the cursor moves: the chart under it is drawn already.
    update();
}

void ChartWidget::resizeEvent(QResizeEvent* event) {
    // No update() is needed, since Qt sends a paint event after a resize.
    drawnStale_ = true;
    QWidget::resizeEvent(event);
}

void ChartWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QRect plot = PlotArea();
    // A drag goes on outside the plot, as Qt keeps sending moves to the widget while the button is
    // held.
    if (view_.Dragging()) {
        if (view_.DragTo(at.x(), plot.width(), series_, ReachAxis())) Changed();
        return;
    }
    SetHover(plot.contains(at) ? std::optional<QPoint>(at) : std::nullopt);
}

void ChartWidget::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && PlotArea().contains(at)) {
        // The window at the press is kept as the base of the whole drag.
        view_.StartDrag(at.x(), VisibleTime());
        setCursor(Qt::ClosedHandCursor);
        // Repaints without the cursor, which paintEvent leaves out during a drag.
        update();
    }
    QWidget::mousePressEvent(event);
}

void ChartWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && view_.Dragging()) {
        view_.EndDrag();
        unsetCursor();
        const QPoint at = event->position().toPoint();
        // Set directly instead of through SetHover, which skips the repaint for an unchanged
        // position; the cursor hidden by the drag has to come back even then.
        hover_ = PlotArea().contains(at) ? std::optional<QPoint>(at) : std::nullopt;
        update();
    }
    QWidget::mouseReleaseEvent(event);
}

void ChartWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // Not passed on as a second press: a double click starts no drag.
    if (event->button() == Qt::LeftButton) {
        ShowFittedView();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void ChartWidget::wheelEvent(QWheelEvent* event) {
    const int notches = event->angleDelta().y();
    // Purely sideways scrolling is left to the parent widget.
    if (notches == 0) {
        event->ignore();
        return;
    }
    const QRect plot = PlotArea();
    // Beside the plot, the zoom is about its nearest edge.
    const double x = std::clamp(event->position().x(), double(plot.left()), double(plot.right()));
    // Qt reports 120 for a usual notch: 240 zooms in by 1.25 squared, 1.5625, and -120 out by 0.8.
    // Finer wheels and touchpads give fractions of a step.
    ZoomTimeAbout(TimeAtPixel(x), std::pow(WheelZoom, notches / 120.0));
    event->accept();
}

void ChartWidget::leaveEvent(QEvent* event) {
    SetHover(std::nullopt);
    QWidget::leaveEvent(event);
}

void ChartWidget::contextMenuEvent(QContextMenuEvent* event) {
    // The menu would cover the cursor's box, and its entries change the view under it anyway.
    SetHover(std::nullopt);
    // Not exec(): no nested event loop, the timers and the receive loop run on as usual.
    auto* menu = new QMenu(this);
    // The widget is the menu's parent, so without this every menu opened would stay in memory
    // until the widget is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    FillContextMenu(*menu);
    menu->popup(event->globalPos());
    event->accept();
}

AxisScale ChartWidget::VerticalScale() const {
    return PaintParams().Vertical;
}

QRect ChartWidget::PlotArea() const {
    return PaintParams().Plot;
}

// Computed afresh on each call, so it reflects the current state. Code that needs several values
// together should take one result and use it throughout.
ChartPaintParams ChartWidget::PaintParams() const {
    return PaintParams(size());
}

ChartPaintParams ChartWidget::PaintParams(QSize size) const {
    return ChartPaintParams::For(size, series_, axis_, view_, style_, projection_);
}

void ChartWidget::paintEvent(QPaintEvent* /*event*/) {
    // Cleared first, so that a change from here on can ask for another repaint.
    repaintPending_ = false;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), Picture());
    if (hover_ && !view_.Dragging() && !series_.Empty()) PaintCursor(painter, PaintParams());
}

// The image has the screen's real pixels: 400 by 300 at a ratio of 1.5 is stored as 600 by 450.
// Saving a raster picture uses this same image, which is why the cursor must not be drawn into it.
QImage ChartWidget::Picture() {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (drawnStale_ || drawn_.size() != pixels || drawn_.devicePixelRatio() != ratio) {
        if (drawn_.size() != pixels) drawn_ = QImage(pixels, QImage::Format_RGB32);
        // Set before the painter begins, so that Paint can work in widget coordinates at any
        // ratio.
        drawn_.setDevicePixelRatio(ratio);
        QPainter painter(&drawn_);
        Paint(painter);
        drawnStale_ = false;
    }
    return drawn_;
}

void ChartWidget::PaintCursor(QPainter& painter, const ChartPaintParams& params) {
    // The caller makes sure there is a hover position; it is dereferenced without a check.
    const std::optional<std::size_t> index = series_.NearestIn(params.Window, params.PixelToX(hover_->x()));
    if (!index) return;
    const QRect& plot = params.Plot;
    const Point& point = Points()[*index];
    const QPoint at(RoundPixel(params.XToPixel(point.X)), RoundPixel(params.YToPixel(point.Y)));

    // Seen on any background: white on a dark one, black on a light one.
    const QColor back = ToQColor(style_.Back);
    // Lightness runs from 0 to 255, so 128 splits it in the middle.
    const QColor ink = back.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
    painter.save();
    // Keeps the ring of a reading near the edge from spilling over the axes; the clip holds for
    // the label box too, until restore().
    painter.setClipRect(plot);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen line(ink, 1);
    // Dash lengths are in pen widths, here 2 pixels drawn and 3 left out.
    line.setDashPattern({2.0, 3.0});
    painter.setPen(line);
    painter.drawLine(at.x(), plot.top(), at.x(), plot.bottom());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(ink, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(at), CursorRadius, CursorRadius);

    // Drawn last, so the box covers the line and the ring where they meet.
    PaintCursorBox(painter, params, at, CursorLinesFor(*index));
    painter.restore();
}

// Serves both the cached image and the SVG drawing, which hands in its own painter, so the two
// share one layout and one paint cache.
void ChartWidget::Paint(QPainter& painter) {
    PaintChart(painter, PaintParams(), paintCache_);
}
