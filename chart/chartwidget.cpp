#include "chartwidget.h"

#include "cursortext.h"
#include "tcolor.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// Pixel sizes of the chart's fixed look.
constexpr int kFrameWidth = 2;
constexpr int kTickLength = 4;
constexpr int kLabelGap = 2;
constexpr int kTitleHeight = 1;
constexpr int kTopAxisTitleSize = 5;
constexpr int kBottomLabelsSize = 12;
constexpr int kBottomTitleSize = 16;
constexpr int kSideLabelsSize = 30;
constexpr int kLeftTitleSize = 11;
constexpr int kRightTitleSize = 13;
constexpr int kMarkerRadius = 2;
constexpr int kVerticalMinorTicks = 4;
constexpr double kVerticalMinIncrement = 0.01;
// Room a bottom label takes beyond its text.
constexpr int kBottomLabelGap = 8;
// One notch of the wheel narrows or widens the time window by this factor.
constexpr double kWheelZoom = 1.25;
// The cursor's ring, the gap between it and its label box, and the box's inner margin.
constexpr int kCursorRadius = 5;
constexpr int kCursorGap = 8;
constexpr int kCursorPadding = 4;

const QColor kPanelColor(240, 240, 240);

QFont AxisFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    return font;
}

// Far-off values stay far off the plotting area without overflowing the rasteriser's integers.
double ClampPixel(double v) {
    constexpr double limit = 1e6;
    if (!(v > -limit)) return -limit;
    return std::min(v, limit);
}

// std::lround for a pixel (at most ClampPixel's limit away), without the library call that costs more
// than the rest of a point's work when there are 10^6 of them.
int RoundPixel(double v) {
    return v >= 0.0 ? static_cast<int>(v + 0.5) : -static_cast<int>(0.5 - v);
}

QPen GridLinePen(std::uint32_t color, bool dotted) {
    QPen pen(ToQColor(color));
    pen.setWidth(1);
    if (dotted) pen.setDashPattern({1.0, 1.0});
    return pen;
}

// Line segments grouped by colour so that each colour costs one draw call.
class LineBuckets {
public:
    void Add(std::uint32_t color, QPointF from, QPointF to) {
        if (buckets_.empty() || buckets_.back().first != color) {
            auto it = std::find_if(buckets_.begin(), buckets_.end(),
                                   [&](const auto& b) { return b.first == color; });
            if (it == buckets_.end()) {
                buckets_.emplace_back(color, std::vector<QLineF>{});
            } else {
                std::iter_swap(it, buckets_.end() - 1);
            }
        }
        buckets_.back().second.emplace_back(from, to);
    }
    void Draw(QPainter& painter) const {
        for (const auto& [color, lines] : buckets_) {
            painter.setPen(QPen(ToQColor(color), 1));
            painter.drawLines(lines.data(), static_cast<int>(lines.size()));
        }
    }

private:
    std::vector<std::pair<std::uint32_t, std::vector<QLineF>>> buckets_;
};

} // namespace

struct ChartWidget::Layout {
    QRect plot;
    QFont font;
    int labelHeight = 0;
    AxisScale vertical;
    std::vector<std::pair<double, QString>> verticalLabels;
    // The time window shown; in the fitted view 0 to the bottom maximum.
    TimeWindow window;
    double bottomStep = 0.0;
    int bottomMinorTicks = 0;
    int bottomDecimals = 1;

    double XToPixel(double x) const {
        return ClampPixel(plot.left() + (x - window.From) / (window.To - window.From) * (plot.width() - 1));
    }
    double YToPixel(double y) const {
        return ClampPixel(plot.bottom() - (y - vertical.Minimum) / (vertical.Maximum - vertical.Minimum) *
                                              (plot.height() - 1));
    }
    QPointF ToPixel(double x, double y) const { return QPointF(XToPixel(x), YToPixel(y)); }
    double PixelToX(double px) const {
        return window.From + (px - plot.left()) / std::max(1, plot.width() - 1) * window.Span();
    }
};

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void ChartWidget::Changed() {
    drawnStale_ = true;
    if (!repaintPending_) {
        repaintPending_ = true;
        update();
    }
}

void ChartWidget::PointsChanged() {
    // A window chosen within the readings of a test means nothing for the next one.
    if (series_.Empty()) view_.ShowFitted();
    Changed();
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
    if (pointerVisible_ != visible) {
        pointerVisible_ = visible;
        Changed();
    }
}

void ChartWidget::SetPointerPenColor(std::uint32_t color) {
    if (pointerPen_ != color) {
        pointerPen_ = color;
        Changed();
    }
}

void ChartWidget::SetPointerBrushColor(std::uint32_t color) {
    if (pointerBrush_ != color) {
        pointerBrush_ = color;
        Changed();
    }
}

void ChartWidget::SetBackColor(std::uint32_t color) {
    if (backColor_ != color) {
        backColor_ = color;
        Changed();
    }
}

void ChartWidget::SetGridColor(GridPen pen, std::uint32_t color) {
    if (pen < 0 || pen >= GridPenCount) return;
    if (gridColors_[pen] != color) {
        gridColors_[pen] = color;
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

ChartWidget::Layout ChartWidget::MakeLayout() const {
    Layout layout;
    layout.font = AxisFont();
    const QFontMetrics metrics(layout.font);
    layout.labelHeight = metrics.height();

    const int top = std::max(kTitleHeight + kTopAxisTitleSize, (layout.labelHeight + 1) / 2) + kFrameWidth;
    const int bottomSpace = kFrameWidth + kTickLength + std::max(kBottomLabelsSize, layout.labelHeight) +
                            std::max(kBottomTitleSize, layout.labelHeight + 2);
    const int plotHeight = std::max(2, height() - top - bottomSpace);

    const bool empty = series_.Empty();
    layout.vertical = FitAutoScale(empty ? 1.0 : series_.MinY(), empty ? 0.0 : series_.MaxY(), plotHeight,
                                   2.0 * layout.labelHeight, kMarkerRadius + 1, kVerticalMinIncrement);
    int widest = kSideLabelsSize;
    if (layout.vertical.Increment > 0.0) {
        const double step = layout.vertical.Increment;
        const double first = std::ceil(layout.vertical.Minimum / step - 1e-9);
        const double last = std::floor(layout.vertical.Maximum / step + 1e-9);
        for (double k = first; k <= last && layout.verticalLabels.size() < 1000; k += 1.0) {
            QString text = FormatAxisValue(k * step, 2);
            widest = std::max(widest, metrics.horizontalAdvance(text));
            layout.verticalLabels.emplace_back(k * step, std::move(text));
        }
    }
    const int sideSpace = widest + kLabelGap + kTickLength + kFrameWidth;
    const int left = std::max(kLeftTitleSize, layout.labelHeight) + sideSpace;
    const int right = std::max(kRightTitleSize, layout.labelHeight) + sideSpace;
    layout.plot = QRect(left, top, std::max(2, width() - left - right), plotHeight);

    layout.window = view_.Visible(series_, axis_, layout.plot.width());
    if (view_.CurrentMode() == TimeView::Fitted) {
        layout.bottomMinorTicks = axis_.MinorTickCount;
        if (axis_.Maximum > 0.0 && axis_.Increment > 0.0) {
            const int labelWidth =
                std::max(metrics.horizontalAdvance(FormatAxisValue(axis_.Maximum, 1)),
                         metrics.horizontalAdvance(FormatAxisValue(axis_.Maximum - axis_.Increment, 1)));
            layout.bottomStep = SpreadIncrement(axis_.Increment, axis_.Maximum, layout.plot.width(),
                                                labelWidth + kBottomLabelGap);
        }
    } else {
        // The rebuild's ladder has no rungs for a window that starts elsewhere than 0 or spans a
        // fraction of a unit: such a window gets round steps of its own, with the decimals they need.
        const TimeWindow& window = layout.window;
        const TimeTicks ticks = TicksFor(window, layout.plot.width(), [&](int decimals) {
            return std::max(metrics.horizontalAdvance(FormatAxisValue(window.From, decimals)),
                            metrics.horizontalAdvance(FormatAxisValue(window.To, decimals))) +
                   kBottomLabelGap;
        });
        layout.bottomStep = ticks.Step;
        layout.bottomMinorTicks = ticks.MinorTickCount;
        layout.bottomDecimals = ticks.Decimals;
    }
    return layout;
}

void ChartWidget::SetUnitsPerDay(double units) {
    if (!(units > 0.0) || !std::isfinite(units) || units == axis_.UnitsPerDay) return;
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

void ChartWidget::ShowTime(const TimeWindow& window) {
    if (view_.ShowTime(window, series_, axis_)) Changed();
}

void ChartWidget::ZoomTimeAbout(double at, double factor) {
    if (view_.Zoom(at, factor, series_, axis_, PlotArea().width())) Changed();
}

TimeWindow ChartWidget::VisibleTime() const {
    return MakeLayout().window;
}

double ChartWidget::TimeAtPixel(double x) const {
    return MakeLayout().PixelToX(x);
}

double ChartWidget::PixelOfTime(double time) const {
    return MakeLayout().XToPixel(time);
}

std::optional<std::size_t> ChartWidget::NearestVisiblePoint(double time) const {
    return series_.NearestIn(VisibleTime(), time);
}

std::optional<std::size_t> ChartWidget::CursorPoint() const {
    if (!hover_ || view_.Dragging()) return std::nullopt;
    const Layout layout = MakeLayout();
    return series_.NearestIn(layout.window, layout.PixelToX(hover_->x()));
}

QStringList ChartWidget::CursorText() const {
    const std::optional<std::size_t> index = CursorPoint();
    return index ? CursorLinesFor(*index) : QStringList();
}

QStringList ChartWidget::CursorLinesFor(std::size_t index) const {
    const Point& point = Points()[index];
    CursorReading reading;
    reading.X = point.X;
    reading.Y = point.Y;
    reading.FirstX = Points().front().X;
    reading.UnitsPerDay = axis_.UnitsPerDay;
    reading.Unit = UnitOfTitle(axis_.Title);
    if (calendar_) reading.Calendar = calendar_(point.X / axis_.UnitsPerDay);
    return CursorLines(reading);
}

void ChartWidget::SetCalendarSource(CalendarSource source) {
    calendar_ = std::move(source);
    if (hover_) update();
}

void ChartWidget::SetContextMenuExtender(ContextMenuExtender extender) {
    menuExtender_ = std::move(extender);
}

void ChartWidget::FillContextMenu(QMenu& menu) {
    QAction* whole =
        menu.addAction(QStringLiteral("Показать испытание целиком"), this, &ChartWidget::ShowWholeTest);
    whole->setEnabled(!series_.Empty() && View() != TimeView::WholeTest);
    QAction* fitted =
        menu.addAction(QStringLiteral("Вернуть исходный вид графика"), this, &ChartWidget::ShowFittedView);
    fitted->setEnabled(View() != TimeView::Fitted);
    if (menuExtender_) menuExtender_(menu);
}

void ChartWidget::SetHover(std::optional<QPoint> at) {
    if (at == hover_) return;
    hover_ = at;
    // Only the cursor moves: the chart under it is drawn already.
    update();
}

void ChartWidget::resizeEvent(QResizeEvent* event) {
    drawnStale_ = true;
    QWidget::resizeEvent(event);
}

void ChartWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QRect plot = PlotArea();
    if (view_.Dragging()) {
        if (view_.DragTo(at.x(), plot.width(), series_, axis_)) Changed();
        return;
    }
    SetHover(plot.contains(at) ? std::optional<QPoint>(at) : std::nullopt);
}

void ChartWidget::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && PlotArea().contains(at)) {
        view_.StartDrag(at.x(), VisibleTime());
        setCursor(Qt::ClosedHandCursor);
        update();
    }
    QWidget::mousePressEvent(event);
}

void ChartWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && view_.Dragging()) {
        view_.EndDrag();
        unsetCursor();
        const QPoint at = event->position().toPoint();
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
    if (notches == 0) {
        event->ignore();
        return;
    }
    const QRect plot = PlotArea();
    const double x = std::clamp(event->position().x(), double(plot.left()), double(plot.right()));
    ZoomTimeAbout(TimeAtPixel(x), std::pow(kWheelZoom, notches / 120.0));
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
    menu->setAttribute(Qt::WA_DeleteOnClose);
    FillContextMenu(*menu);
    menu->popup(event->globalPos());
    event->accept();
}

AxisScale ChartWidget::VerticalScale() const {
    return MakeLayout().vertical;
}

QRect ChartWidget::PlotArea() const {
    return MakeLayout().plot;
}

void ChartWidget::paintEvent(QPaintEvent* /*event*/) {
    repaintPending_ = false;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), Picture());
    if (hover_ && !view_.Dragging() && !series_.Empty()) PaintCursor(painter, MakeLayout());
}

QImage ChartWidget::Picture() {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (drawnStale_ || drawn_.size() != pixels || drawn_.devicePixelRatio() != ratio) {
        if (drawn_.size() != pixels) drawn_ = QImage(pixels, QImage::Format_RGB32);
        drawn_.setDevicePixelRatio(ratio);
        QPainter painter(&drawn_);
        Paint(painter);
        drawnStale_ = false;
    }
    return drawn_;
}

void ChartWidget::PaintCursor(QPainter& painter, const Layout& layout) {
    const std::optional<std::size_t> index = series_.NearestIn(layout.window, layout.PixelToX(hover_->x()));
    if (!index) return;
    const QRect& plot = layout.plot;
    const Point& point = Points()[*index];
    const QPoint at(RoundPixel(layout.XToPixel(point.X)), RoundPixel(layout.YToPixel(point.Y)));

    // Seen on any background: white on a dark one, black on a light one.
    const QColor back = ToQColor(backColor_);
    const QColor ink = back.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
    painter.save();
    painter.setClipRect(plot);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen line(ink, 1);
    line.setDashPattern({2.0, 3.0});
    painter.setPen(line);
    painter.drawLine(at.x(), plot.top(), at.x(), plot.bottom());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(ink, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(at), kCursorRadius, kCursorRadius);

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(layout.font);
    const QFontMetrics metrics(layout.font);
    const QStringList lines = CursorLinesFor(*index);
    int textWidth = 0;
    for (const QString& text : lines)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(text));
    const QSize box(textWidth + 2 * kCursorPadding,
                    static_cast<int>(lines.size()) * metrics.height() + 2 * kCursorPadding);
    const QRect where = PlaceCursorBox(plot, at, box, kCursorGap);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(255, 255, 225));
    painter.drawRect(where.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    for (qsizetype k = 0; k < lines.size(); ++k)
        painter.drawText(QRect(where.left() + kCursorPadding,
                               where.top() + kCursorPadding + static_cast<int>(k) * metrics.height(),
                               textWidth, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, lines[k]);
    painter.restore();
}

void ChartWidget::Paint(QPainter& painter) {
    const Layout layout = MakeLayout();
    const QRect& plot = layout.plot;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(rect(), kPanelColor);

    // The title is there but one pixel high, as the station has always shown it.
    QFont titleFont = layout.font;
    titleFont.setPixelSize(1);
    painter.setFont(titleFont);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, width(), kTitleHeight + 1), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("Саморазряд"));

    painter.fillRect(plot, ToQColor(backColor_));

    // Grid lines: minor ones first, so the major ones lie on top.
    std::vector<int> bottomMajor, bottomMinor, verticalMajor, verticalMinor;
    std::vector<double> bottomValues;
    if (layout.bottomStep > 0.0) {
        const double step = layout.bottomStep;
        const TimeWindow& window = layout.window;
        const int minorTicks = layout.bottomMinorTicks;
        const double first = std::ceil(window.From / step - 1e-9);
        const double last = std::floor(window.To / step + 1e-9);
        // One step before the first label, for the minor ticks ahead of it.
        for (double k = first - 1.0; k <= last && bottomValues.size() < 10000; k += 1.0) {
            if (k >= first) {
                bottomValues.push_back(k * step);
                bottomMajor.push_back(qRound(layout.XToPixel(k * step)));
            }
            for (int j = 1; j <= minorTicks && minorTicks < 1000; ++j) {
                const double v = (k + static_cast<double>(j) / (minorTicks + 1)) * step;
                if (v > window.From && v < window.To) bottomMinor.push_back(qRound(layout.XToPixel(v)));
            }
        }
    }
    if (!layout.verticalLabels.empty()) {
        const double step = layout.vertical.Increment;
        for (const auto& [value, text] : layout.verticalLabels)
            verticalMajor.push_back(qRound(layout.YToPixel(value)));
        const double first = layout.verticalLabels.front().first - step;
        for (std::size_t k = 0; k <= layout.verticalLabels.size(); ++k) {
            for (int j = 1; j <= kVerticalMinorTicks; ++j) {
                const double v = first + (k + static_cast<double>(j) / (kVerticalMinorTicks + 1)) * step;
                if (v > layout.vertical.Minimum && v < layout.vertical.Maximum)
                    verticalMinor.push_back(qRound(layout.YToPixel(v)));
            }
        }
    }
    const auto horizontal = [&](const std::vector<int>& ys, std::uint32_t color, bool dotted) {
        painter.setPen(GridLinePen(color, dotted));
        for (const int y : ys)
            if (y >= plot.top() && y <= plot.bottom()) painter.drawLine(plot.left(), y, plot.right(), y);
    };
    const auto vertical = [&](const std::vector<int>& xs, std::uint32_t color, bool dotted) {
        painter.setPen(GridLinePen(color, dotted));
        for (const int x : xs)
            if (x >= plot.left() && x <= plot.right()) painter.drawLine(x, plot.top(), x, plot.bottom());
    };
    horizontal(verticalMinor, gridColors_[LeftMinorGrid], true);
    horizontal(verticalMinor, gridColors_[RightMinorGrid], true);
    vertical(bottomMinor, gridColors_[BottomMinorGrid], true);
    horizontal(verticalMajor, gridColors_[LeftGrid], false);
    horizontal(verticalMajor, gridColors_[RightGrid], true);
    vertical(bottomMajor, gridColors_[BottomGrid], false);

    PaintSeries(painter, layout);

    // Frame and ticks.
    const QRect outer = plot.adjusted(-kFrameWidth, -kFrameWidth, kFrameWidth, kFrameWidth);
    painter.fillRect(QRect(outer.left(), outer.top(), outer.width(), kFrameWidth), Qt::black);
    painter.fillRect(QRect(outer.left(), plot.bottom() + 1, outer.width(), kFrameWidth), Qt::black);
    painter.fillRect(QRect(outer.left(), plot.top(), kFrameWidth, plot.height()), Qt::black);
    painter.fillRect(QRect(plot.right() + 1, plot.top(), kFrameWidth, plot.height()), Qt::black);
    painter.setPen(QPen(Qt::black, 1));
    for (const int x : bottomMajor)
        painter.drawLine(x, outer.bottom() + 1, x, outer.bottom() + kTickLength);
    for (const int y : verticalMajor) {
        painter.drawLine(outer.left() - kTickLength, y, outer.left() - 1, y);
        painter.drawLine(outer.right() + 1, y, outer.right() + kTickLength, y);
    }

    // Labels and titles.
    painter.setFont(layout.font);
    const int h = layout.labelHeight;
    const int labelRight = outer.left() - kTickLength - kLabelGap;
    const int labelLeft = outer.right() + kTickLength + kLabelGap + 1;
    for (std::size_t i = 0; i < layout.verticalLabels.size(); ++i) {
        const int y = verticalMajor[i] - h / 2;
        const QString& text = layout.verticalLabels[i].second;
        painter.drawText(QRect(0, y, labelRight, h), Qt::AlignRight | Qt::AlignVCenter, text);
        painter.drawText(QRect(labelLeft, y, width() - labelLeft, h), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    const int bottomLabelTop = outer.bottom() + kTickLength + 1;
    if (layout.bottomStep > 0.0) {
        for (std::size_t k = 0; k < bottomMajor.size(); ++k) {
            const QString text = FormatAxisValue(bottomValues[k], layout.bottomDecimals);
            painter.drawText(QRect(bottomMajor[k] - 100, bottomLabelTop, 200, h),
                             Qt::AlignHCenter | Qt::AlignTop, text);
        }
    }
    const int bottomTitleTop = bottomLabelTop + std::max(kBottomLabelsSize, h);
    painter.drawText(QRect(plot.left(), bottomTitleTop, plot.width(), height() - bottomTitleTop),
                     Qt::AlignHCenter | Qt::AlignVCenter, axis_.Title);

    const QString sideTitle = QStringLiteral("Напряжение, В");
    const auto sideTitleAt = [&](int centreX) {
        painter.save();
        painter.translate(centreX, plot.center().y());
        painter.rotate(-90);
        painter.drawText(QRect(-plot.height() / 2, -h / 2, plot.height(), h), Qt::AlignCenter, sideTitle);
        painter.restore();
    };
    sideTitleAt(std::max(kLeftTitleSize, h) / 2);
    sideTitleAt(width() - std::max(kRightTitleSize, h) / 2 - 1);
    painter.restore();
}

void ChartWidget::StartMarkerSpots(const QRect& plot) {
    const std::size_t pixels = static_cast<std::size_t>(plot.width()) * plot.height();
    markerTaken_.assign(pixels, 0);
    // Room for a spot on every pixel, so that taking one never allocates.
    if (markerSpots_.size() < pixels) markerSpots_.resize(pixels);
    markerSpotCount_ = 0;
}

// Markers that would land on the same pixel look the same: each spot is drawn once, in the order of the
// points.
inline void ChartWidget::TakeMarkerSpot(const QRect& plot, int x, int y) {
    const int w = plot.width();
    const int cx = std::clamp(x - plot.left(), 0, w - 1);
    const int cy = std::clamp(y - plot.top(), 0, plot.height() - 1);
    std::uint8_t& taken = markerTaken_[static_cast<std::size_t>(cy) * w + cx];
    if (taken) return;
    taken = 1;
    markerSpots_[markerSpotCount_++] = QPoint(x, y);
}

void ChartWidget::PaintSeries(QPainter& painter, const Layout& layout) {
    const TimeWindow& window = layout.window;
    const std::vector<Point>& points = series_.Points();
    if (points.empty() || !(window.To > window.From)) return;
    const QRect& plot = layout.plot;
    const auto [begin, end] = IndicesIn(points, window);
    const bool hasLeft = begin > 0;
    const bool hasRight = end < points.size();

    // A neighbour beyond the axis ends is replaced by where its segment leaves the plotting area, so a
    // point a thousand widths away still draws the right slope.
    const double pixelX = (window.To - window.From) / std::max(1, plot.width() - 1);
    const double leftEdge = window.From - 2.0 * pixelX;
    const double rightEdge = window.To + 2.0 * pixelX;
    const auto clipped = [&](const Point& far, const Point& near, double edge) {
        const double x = far.X < near.X ? std::max(far.X, edge) : std::min(far.X, edge);
        const double t = far.X == near.X ? 1.0 : (x - near.X) / (far.X - near.X);
        return layout.ToPixel(x, near.Y + (far.Y - near.Y) * t);
    };

    LineBuckets lines;
    painter.save();
    painter.setClipRect(plot);
    if (begin == end) {
        if (hasLeft && hasRight) {
            const Point& l = points[begin - 1];
            const Point& r = points[end];
            lines.Add(r.Color, clipped(l, r, leftEdge), clipped(r, l, rightEdge));
        }
    } else {
        std::optional<QPointF> previous;
        if (hasLeft) previous = clipped(points[begin - 1], points[begin], leftEdge);
        const int columns = plot.width();
        if (end - begin <= 2 * static_cast<std::size_t>(columns)) {
            for (std::size_t i = begin; i < end; ++i) {
                const QPointF here = layout.ToPixel(points[i].X, points[i].Y);
                if (previous) lines.Add(points[i].Color, *previous, here);
                previous = here;
            }
        } else {
            // More points than pixel columns: per column, the segment into its first point and a vertical
            // stroke over its extremes draw what the full polyline would, at a cost set by the width. The
            // same pass finds the markers' spots (a point's column is its marker's column), so that 10^6
            // points are read once; a spot is looked up only when a point's row differs from the last one
            // of its column. The loop calls nothing, so its figures stay in registers.
            const bool markers = pointerVisible_;
            if (markers) StartMarkerSpots(plot);
            struct ColumnSpan {
                int Column;
                double First, Last, Low, High;
                std::uint32_t FirstColor, LastColor;
            };
            std::vector<ColumnSpan> spans(static_cast<std::size_t>(columns));
            std::size_t spanCount = 0;
            ColumnSpan span{-1, 0, 0, 0, 0, 0, 0};
            int markerRow = 0;
            // YToPixel with its division taken out of the loop.
            const double scale = (columns - 1) / (window.To - window.From);
            const double from = window.From;
            const double bottom = plot.bottom();
            const double minimum = layout.vertical.Minimum;
            const double yScale = (plot.height() - 1) / (layout.vertical.Maximum - layout.vertical.Minimum);
            for (std::size_t i = begin; i < end; ++i) {
                const Point& p = points[i];
                const int c = std::clamp(static_cast<int>((p.X - from) * scale + 0.5), 0, columns - 1);
                const double y = ClampPixel(bottom - (p.Y - minimum) * yScale);
                const int row = RoundPixel(y);
                if (c != span.Column) {
                    // Points are in X order: a column, once left, does not come back.
                    if (span.Column >= 0) spans[spanCount++] = span;
                    span = ColumnSpan{c, y, y, y, y, p.Color, p.Color};
                    if (markers) TakeMarkerSpot(plot, plot.left() + c, row);
                    markerRow = row;
                } else {
                    span.Last = y;
                    span.Low = std::min(span.Low, y);
                    span.High = std::max(span.High, y);
                    span.LastColor = p.Color;
                    if (markers && row != markerRow) {
                        TakeMarkerSpot(plot, plot.left() + c, row);
                        markerRow = row;
                    }
                }
            }
            spans[spanCount++] = span;
            for (std::size_t k = 0; k < spanCount; ++k) {
                const ColumnSpan& s = spans[k];
                const double x = plot.left() + s.Column;
                if (previous) lines.Add(s.FirstColor, *previous, QPointF(x, s.First));
                if (s.High > s.Low) lines.Add(s.LastColor, QPointF(x, s.Low), QPointF(x, s.High));
                previous = QPointF(x, s.Last);
            }
        }
        if (hasRight)
            lines.Add(points[end].Color, *previous, clipped(points[end], points[end - 1], rightEdge));
    }
    lines.Draw(painter);
    if (pointerVisible_ && begin != end) {
        // Few points: their spots are found here; many: the pass above found them.
        if (end - begin <= 2 * static_cast<std::size_t>(plot.width())) {
            StartMarkerSpots(plot);
            for (std::size_t i = begin; i < end; ++i)
                TakeMarkerSpot(plot, RoundPixel(layout.XToPixel(points[i].X)),
                               RoundPixel(layout.YToPixel(points[i].Y)));
        }
        PaintMarkers(painter);
    }
    painter.restore();
}

void ChartWidget::PaintMarkers(QPainter& painter) {
    // A vector picture gets circles, not a copy of the marker bitmap per point.
    if (painter.paintEngine() && painter.paintEngine()->type() != QPaintEngine::Raster) {
        painter.setPen(QPen(ToQColor(pointerPen_), 1));
        painter.setBrush(ToQColor(pointerBrush_));
        for (std::size_t k = 0; k < markerSpotCount_; ++k)
            painter.drawEllipse(QRectF(markerSpots_[k] - QPoint(kMarkerRadius, kMarkerRadius),
                                       QSizeF(2 * kMarkerRadius, 2 * kMarkerRadius)));
        return;
    }
    if (marker_.isNull() || markerPen_ != pointerPen_ || markerBrush_ != pointerBrush_) {
        constexpr int size = 2 * kMarkerRadius + 1;
        marker_ = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
        marker_.fill(Qt::transparent);
        QPainter markerPainter(&marker_);
        markerPainter.setPen(QPen(ToQColor(pointerPen_), 1));
        markerPainter.setBrush(ToQColor(pointerBrush_));
        markerPainter.drawEllipse(QRect(0, 0, size - 1, size - 1));
        markerPen_ = pointerPen_;
        markerBrush_ = pointerBrush_;
    }
    for (std::size_t k = 0; k < markerSpotCount_; ++k)
        painter.drawImage(markerSpots_[k] - QPoint(kMarkerRadius, kMarkerRadius), marker_);
}
