#include "platform/tcolor.h"

#include <QPalette>
#include <QWidget>

QColor ToQColor(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

std::uint32_t FromQColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    return static_cast<std::uint32_t>(rgb.red()) | static_cast<std::uint32_t>(rgb.green()) << 8 |
           static_cast<std::uint32_t>(rgb.blue()) << 16;
}

void SetFontColor(QWidget* widget, std::uint32_t bgr) {
    const QColor color = ToQColor(bgr);
    QPalette palette = widget->palette();
    // The disabled group keeps the style's grey, as a disabled control shows it.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::Text, color);
        // A label on a button-faced window draws with the button text role.
        palette.setColor(group, widget->foregroundRole(), color);
    }
    // The status refresh sets every colour five times a second; an unchanged one costs no repaint.
    if (palette != widget->palette()) widget->setPalette(palette);
}

std::uint32_t FontColor(const QWidget* widget) {
    return FromQColor(widget->palette().color(QPalette::Active, widget->foregroundRole()));
}
