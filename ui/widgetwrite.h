#pragma once

#include "platform/tcolor.h"

#include <QLabel>
#include <QWidget>

#include <cstdint>

// The refresh rewrites every text, colour and enabled state five times a second; writing only what
// differs keeps an unchanged window from repainting, while the result is the same as a full rewrite.

inline void WriteText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

inline void WriteFontColor(QWidget* widget, std::uint32_t bgr) {
    if (FontColor(widget) != bgr) SetFontColor(widget, bgr);
}

inline void WriteText(QLabel* label, const QString& text, std::uint32_t bgr) {
    WriteText(label, text);
    WriteFontColor(label, bgr);
}

// Compares with the widget's own wish, not isEnabled(), which also follows its parents.
inline void WriteEnabled(QWidget* widget, bool enabled) {
    if (widget->testAttribute(Qt::WA_ForceDisabled) == enabled) widget->setEnabled(enabled);
}

// Entry validity is carried by the font colour: black usable, red not.
inline bool EntryValid(const QWidget* edit) {
    return FontColor(edit) == clBlack;
}
