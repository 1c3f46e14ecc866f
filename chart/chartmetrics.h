#pragma once

// Pixel sizes of the chart's fixed look, shared by its layout, its drawing and its views.
namespace ChartMetrics {

constexpr int FrameWidth = 2;
constexpr int TickLength = 4;
constexpr int LabelGap = 2;
constexpr int TitleHeight = 1;
constexpr int TopAxisTitleSize = 5;
constexpr int BottomLabelsSize = 12;
constexpr int BottomTitleSize = 16;
constexpr int SideLabelsSize = 30;
constexpr int LeftTitleSize = 11;
constexpr int RightTitleSize = 13;
constexpr int MarkerRadius = 2;
constexpr int VerticalMinorTicks = 4;
constexpr double VerticalMinIncrement = 0.01;
// Room a bottom label takes beyond its text.
constexpr int BottomLabelGap = 8;

} // namespace ChartMetrics
