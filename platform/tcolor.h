#pragma once

#include <QColor>

#include <cstdint>

class QWidget;

// Colours as the station stores them: 0x00BBGGRR.
constexpr std::uint32_t clBlack = 0x000000;
constexpr std::uint32_t clRed = 0x0000FF;
constexpr std::uint32_t clGreen = 0x008000;
constexpr std::uint32_t clFuchsia = 0xFF00FF;
constexpr std::uint32_t clLime = 0x00FF00;

QColor ToQColor(std::uint32_t bgr);
std::uint32_t FromQColor(const QColor& color);

// Text colour of a label or an edit (its palette's text roles).
void SetFontColor(QWidget* widget, std::uint32_t bgr);
std::uint32_t FontColor(const QWidget* widget);
