#pragma once

#include <QString>

class ChartWidget;

// The chart exactly as shown, written to `path` as a Windows BMP picture whatever the name's
// extension. False on any failure; an existing file of that name is then left as it was.
bool SaveChartPicture(ChartWidget& chart, const QString& path);
