#pragma once

#include <QString>

class ChartWidget;

// The picture formats the chart is saved in, chosen by the name's extension (in any case): ".png" a
// PNG image, ".svg" an SVG drawing (a failed save in a build without SVG), anything else a Windows BMP
// image.
enum class PictureFormat { Bmp, Png, Svg };
PictureFormat PictureFormatFor(const QString& path);

// The chart as shown (its time window and size, without the hover cursor) written to `path` in the
// format its extension names. False on any failure; an existing file of that name is then left as it
// was.
bool SaveChartPicture(ChartWidget& chart, const QString& path);

// The picture dialog's filter: BMP, PNG and, where the build can write it, SVG.
QString PictureDialogFilter();
