#include "ui/footermark.h"

#include "platform/tcolor.h"

#include <QPainter>
#include <QWidget>

#include <array>

namespace {

struct Segment {
    int X1, Y1, X2, Y2;
};

// Relative to the label's top left: a rule over both labels, a short stroke down between them and a
// small diamond to the left of the first; 63 x 16 pixels in all.
constexpr std::array<Segment, 6> Segments{{
    {-2, -2, 49, -2},
    {18, -2, 18, 6},
    {-8, -2, -3, 5},
    {-3, 6, -8, 13},
    {-8, 13, -13, 6},
    {-13, 5, -8, -2},
}};

constexpr QRect kBounds(QPoint(-13, -2), QPoint(49, 13));

} // namespace

QPoint FooterMarkOrigin(const QWidget* labelQwelt1, const QWidget* window) {
    return labelQwelt1->mapTo(window, QPoint(0, 0));
}

QRect FooterMarkRect(QPoint origin) {
    return kBounds.translated(origin).adjusted(-1, -1, 1, 1);
}

void DrawFooterMark(QPainter& painter, QPoint origin) {
    QPen pen = painter.pen();
    pen.setColor(ToQColor(clBlack));
    painter.setPen(pen);
    for (const Segment& s : Segments)
        painter.drawLine(origin + QPoint(s.X1, s.Y1), origin + QPoint(s.X2, s.Y2));
}
