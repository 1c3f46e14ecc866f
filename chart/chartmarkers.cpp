/*
 * Draws the readings' markers in two stages: MarkerSpots thins the points to one spot per plot
 * pixel, then PaintMarkers lays a marker at the collected spots. Start must run with the current
 * plot before Take, which indexes the buffers sized there.
 */
#include "chart/chartmarkers.h"

#include "chart/chartmetrics.h"
#include "platform/tcolor.h"

#include <QPaintEngine>
#include <QPainter>

using ChartMetrics::MarkerRadius;

void MarkerSpots::Start(const QRect& plot) {
    left_ = plot.left();
    top_ = plot.top();
    width_ = plot.width();
    height_ = plot.height();
    const std::size_t pixels = static_cast<std::size_t>(plot.width()) * plot.height();
    taken_.assign(pixels, 0);
    // One slot per pixel is enough, since Take accepts a pixel once. Old spots may stay, because
    // count_ bounds what Spots returns.
    if (spots_.size() < pixels) spots_.resize(pixels);
    count_ = 0;
}

const QImage& MarkerStamp::For(std::uint32_t pen, std::uint32_t brush) {
    if (image_.isNull() || pen_ != pen || brush_ != brush) {
        constexpr int size = 2 * MarkerRadius + 1;
        image_ = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
        image_.fill(Qt::transparent);
        QPainter painter(&image_);
        painter.setPen(QPen(ToQColor(pen), 1));
        painter.setBrush(ToQColor(brush));
        // The one-pixel outline adds a pixel to the rectangle, so a size of 4 fills the 5-pixel
        // image.
        painter.drawEllipse(QRect(0, 0, size - 1, size - 1));
        pen_ = pen;
        brush_ = brush;
    }
    // The reference is to the member image, which a later call with other colours redraws.
    return image_;
}

void PaintMarkers(QPainter& painter, std::span<const QPoint> spots, std::uint32_t pen, std::uint32_t brush,
                  MarkerStamp& stamp) {
    const QPoint corner(MarkerRadius, MarkerRadius);
    // A vector picture gets circles, not a copy of the marker bitmap per point.
    if (painter.paintEngine() && painter.paintEngine()->type() != QPaintEngine::Raster) {
        painter.setPen(QPen(ToQColor(pen), 1));
        painter.setBrush(ToQColor(brush));
        for (const QPoint& spot : spots)
            painter.drawEllipse(QRectF(spot - corner, QSizeF(2 * MarkerRadius, 2 * MarkerRadius)));
        return;
    }
    const QImage& marker = stamp.For(pen, brush);
    for (const QPoint& spot : spots)
        painter.drawImage(spot - corner, marker);
}
