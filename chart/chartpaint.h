#pragma once

#include "chart/chartlayout.h"
#include "chart/chartmarkers.h"

class QPainter;

// What one drawing of the chart leaves for the next: the memory of the marker spots and the marker
// image. A widget keeps one; a single picture needs none.
struct ChartPaintCache {
    MarkerSpots Spots;
    MarkerStamp Stamp;
};

// The whole chart, as laid out in `params`, onto any painter: a widget, an image, an SVG drawing, a
// PDF page. The painter's state is as it was afterwards.
void PaintChart(QPainter& painter, const ChartPaintParams& params, ChartPaintCache& cache);
void PaintChart(QPainter& painter, const ChartPaintParams& params);
