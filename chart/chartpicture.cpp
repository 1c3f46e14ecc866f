#include "chart/chartpicture.h"

#include "chart/chartsvg.h"
#include "chart/chartwidget.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <exception>

namespace {

bool WriteRaster(ChartWidget& chart, QIODevice& file, const char* format) {
    const QImage image = chart.Picture().convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return false;
    QImageWriter writer(&file, format);
    return writer.write(image);
}

bool WritePicture(ChartWidget& chart, const QString& path) {
    if (path.isEmpty()) return false;
    // A file its owner made read-only is not replaced, whoever runs the station.
    const QFileInfo existing(path);
    if (existing.exists() && !(existing.permissions() & QFileDevice::WriteOwner)) return false;
    // Written beside the target and renamed over it only when complete: a failed save leaves any
    // earlier picture of that name as it was. Only a folder that takes no new files gets the file
    // written in place.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    // Unbuffered, so a short write (a full disk) fails the writer instead of surfacing only in a
    // flush that commit() does not check.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    bool written = false;
    switch (PictureFormatFor(path)) {
    case PictureFormat::Bmp:
        written = WriteRaster(chart, file, "bmp");
        break;
    case PictureFormat::Png:
        written = WriteRaster(chart, file, "png");
        break;
    case PictureFormat::Svg:
        written = WriteSvgPicture(chart, file);
        break;
    }
    if (!written) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

PictureFormat PictureFormatFor(const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == u"png") return PictureFormat::Png;
    if (extension == u"svg") return PictureFormat::Svg;
    return PictureFormat::Bmp;
}

QString PictureDialogFilter() {
    QString filter = QStringLiteral("Рисунок (*.bmp)|*.bmp|Рисунок (*.png)|*.png");
    if (SvgPicturesAvailable()) filter += QStringLiteral("|Векторный рисунок (*.svg)|*.svg");
    return filter;
}

bool SaveChartPicture(ChartWidget& chart, const QString& path) {
    // Running out of memory for a picture of the chart is a failed save, not the end of the program.
    try {
        return WritePicture(chart, path);
    } catch (const std::exception&) {
        return false;
    }
}
