#pragma once

#include "axisscale.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class QPainter;

// The self-discharge chart: one line series (`LineSeriesCHDCHU`) over a bottom time axis with a fixed
// minimum of 0 and two voltage axes that scale themselves to the data. Colours are 0x00BBGGRR.
class ChartWidget : public QWidget {
    Q_OBJECT
public:
    explicit ChartWidget(QWidget* parent = nullptr);

    struct Point {
        double X;
        double Y;
        std::uint32_t Color;
    };

    // Series.
    void ClearPoints();
    // Kept in ascending X order whatever the order of adding; equal X keep their order.
    void AddPoint(double x, double y, std::uint32_t color);
    // All points at once, in any order: as adding them one by one, without the cost of inserting each
    // in place when they come unordered.
    void SetPoints(std::vector<Point> points);
    const std::vector<Point>& Points() const { return points_; }
    // Counts every change of the points, so that whoever added them can tell nobody else did since.
    std::uint64_t PointsRevision() const { return pointsRevision_; }
    void SetSeriesColor(std::uint32_t color);
    std::uint32_t SeriesColor() const { return seriesColor_; }
    void SetPointerVisible(bool visible);
    bool PointerVisible() const { return pointerVisible_; }
    void SetPointerPenColor(std::uint32_t color);
    std::uint32_t PointerPenColor() const { return pointerPen_; }
    void SetPointerBrushColor(std::uint32_t color);
    std::uint32_t PointerBrushColor() const { return pointerBrush_; }

    // Chart.
    void SetBackColor(std::uint32_t color);
    std::uint32_t BackColor() const { return backColor_; }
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
    void SetGridColor(GridPen pen, std::uint32_t color);
    std::uint32_t GridColor(GridPen pen) const { return gridColors_[pen]; }

    // Bottom axis (minimum fixed at 0).
    void SetBottomTitle(const QString& title);
    QString BottomTitle() const { return bottomTitle_; }
    void SetBottomMaximum(double maximum);
    double BottomMaximum() const { return bottomMaximum_; }
    void SetBottomIncrement(double increment);
    double BottomIncrement() const { return bottomIncrement_; }
    void SetBottomMinorTickCount(int count);
    int BottomMinorTickCount() const { return bottomMinorTicks_; }

    // The scale both voltage axes show at the widget's present size.
    AxisScale VerticalScale() const;
    // The plotting area (inside the frame) at the widget's present size.
    QRect PlotArea() const;

    // The whole chart as shown, written as a Windows BMP file whatever the name's extension.
    bool SaveToBitmapFile(const QString& path);

    // Draws the whole chart at the widget's size; what paintEvent does.
    void Paint(QPainter& painter);

    QSize sizeHint() const override { return QSize(585, 425); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Layout;
    Layout MakeLayout() const;
    void PaintSeries(QPainter& painter, const Layout& layout);
    void StartMarkerSpots(const QRect& plot);
    void TakeMarkerSpot(const QRect& plot, int x, int y);
    void PaintMarkers(QPainter& painter);
    void Changed();

    std::vector<Point> points_;
    std::uint64_t pointsRevision_ = 0;
    double minY_ = 0.0;
    double maxY_ = 0.0;
    std::uint32_t seriesColor_ = 0x00FF00;
    bool pointerVisible_ = true;
    std::uint32_t pointerPen_ = 4259584;
    std::uint32_t pointerBrush_ = 0x000000;
    std::uint32_t backColor_ = 0x000000;
    std::uint32_t gridColors_[GridPenCount] = {4539717, 4539717, 4539717, 4539717, 4539717, 4539717};
    QString bottomTitle_ = QStringLiteral("Время, с");
    double bottomMaximum_ = 10.0;
    double bottomIncrement_ = 0.5;
    int bottomMinorTicks_ = 3;

    // A repaint is already asked for: adding 10^5 points asks once, not 10^5 times.
    bool repaintPending_ = false;
    // Drawing scratch kept between paints: the marker picture, which marker spots are taken and where
    // markers go.
    QImage marker_;
    std::uint32_t markerPen_ = 0xFFFFFFFF;
    std::uint32_t markerBrush_ = 0xFFFFFFFF;
    std::vector<std::uint8_t> markerTaken_;
    std::vector<QPoint> markerSpots_;
    std::size_t markerSpotCount_ = 0;
};
