#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class QPainter;

// Where markers go. Markers that would land on the same pixel look the same: each spot is taken once, in
// the order of the points. The memory stays between paints, so taking a spot never allocates.
class MarkerSpots {
public:
    void Start(const QRect& plot);
    // A marker at (x, y); a spot off the plotting area counts as its nearest pixel inside.
    void Take(int x, int y) {
        const int cx = std::clamp(x - left_, 0, width_ - 1);
        const int cy = std::clamp(y - top_, 0, height_ - 1);
        std::uint8_t& taken = taken_[static_cast<std::size_t>(cy) * width_ + cx];
        if (taken) return;
        taken = 1;
        spots_[count_++] = QPoint(x, y);
    }
    std::span<const QPoint> Spots() const { return {spots_.data(), count_}; }

private:
    int left_ = 0;
    int top_ = 0;
    int width_ = 1;
    int height_ = 1;
    std::vector<std::uint8_t> taken_;
    std::vector<QPoint> spots_;
    std::size_t count_ = 0;
};

// A marker drawn once into a small image and laid at each spot: 10^5 ellipses would cost far more.
class MarkerStamp {
public:
    const QImage& For(std::uint32_t pen, std::uint32_t brush);

private:
    QImage image_;
    std::uint32_t pen_ = 0xFFFFFFFF;
    std::uint32_t brush_ = 0xFFFFFFFF;
};

// Markers outlined in `pen` and filled with `brush` (0x00BBGGRR) at the spots.
void PaintMarkers(QPainter& painter, std::span<const QPoint> spots, std::uint32_t pen, std::uint32_t brush,
                  MarkerStamp& stamp);
