/*
 * Stretches the SVG drawing over the whole image; an invalid file leaves image and size untouched.
 */
#include "tests/chart/svgdrawing.h"

#include <QPainter>
#include <QSvgRenderer>

bool DrawSvgFile(const QString& path, QImage& image, QSize& size) {
    QSvgRenderer drawing(path);
    if (!drawing.isValid()) return false;
    size = drawing.defaultSize();
    QPainter painter(&image);
    drawing.render(&painter);
    return painter.end();
}
