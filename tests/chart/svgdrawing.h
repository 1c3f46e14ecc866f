#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Draws the SVG file onto `image` and gives its own size; false when it is no valid drawing. Built
// with Qt Svg where the build has it (svgdrawing.cpp); without it (svgdrawing_none.cpp) always false,
// and the tests expect no SVG picture there.
bool DrawSvgFile(const QString& path, QImage& image, QSize& size);
