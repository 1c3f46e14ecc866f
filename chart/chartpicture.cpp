#include "chartpicture.h"

#include "chartwidget.h"

#include <exception>

bool SaveChartPicture(ChartWidget& chart, const QString& path) {
    // Running out of memory for a picture of the chart is a failed save, not the end of the program.
    try {
        return chart.SaveToBitmapFile(path);
    } catch (const std::exception&) {
        return false;
    }
}
