/*
 * Draws a sunken panel filled with one stored colour and reports left clicks on it; SetColor
 * schedules the repaint that shows a new colour.
 */
#include "platform/swatch.h"

#include "platform/tcolor.h"

#include <QMouseEvent>
#include <QPainter>

ColorSwatch::ColorSwatch(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setCursor(Qt::PointingHandCursor);
}

void ColorSwatch::SetColor(std::uint32_t bgr) {
    if (bgr == color_) return;
    color_ = bgr;
    update();
}

void ColorSwatch::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing the button outside the panel cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QFrame::mouseReleaseEvent(event);
}

void ColorSwatch::paintEvent(QPaintEvent* event) {
    {
        // The inner block ends this painter before QFrame opens its own, since a widget takes only
        // one active painter at a time.
        QPainter painter(this);
        painter.fillRect(contentsRect(), ToQColor(color_));
    }
    QFrame::paintEvent(event);
}
