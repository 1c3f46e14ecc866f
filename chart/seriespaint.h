#pragma once

#include "chart/chartlayout.h"
#include "chart/chartmarkers.h"

class QPainter;

// The curve of the points in the time window, clipped to the plotting area, and their markers when the
// style asks for them. More points than pixel columns are drawn as a min/max envelope per column, so
// the cost follows the pixels, not the points.
void PaintSeries(QPainter& painter, const ChartPaintParams& params, MarkerSpots& spots, MarkerStamp& stamp);
