#pragma once

class ChartWidget;
class QIODevice;

// The chart as an SVG drawing, where the build has Qt Svg (chartsvg.cpp); a build without it has
// chartnosvg.cpp, whose writer always fails.
bool SvgPicturesAvailable();
bool WriteSvgPicture(ChartWidget& chart, QIODevice& file);
