#include "chart/chartpicture.h"

#include "chart/chartwidget.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSvgGenerator>

#include <exception>

namespace {

bool WriteRaster(ChartWidget& chart, QIODevice& file, const char* format) {
    const QImage image = chart.Picture().convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return false;
    QImageWriter writer(&file, format);
    return writer.write(image);
}

bool WriteSvg(ChartWidget& chart, QIODevice& file) {
    QBuffer drawing;
    drawing.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&drawing);
    generator.setSize(chart.size());
    generator.setViewBox(QRect(QPoint(0, 0), chart.size()));
    generator.setTitle(QStringLiteral("Саморазряд"));
    QPainter painter;
    if (!painter.begin(&generator)) return false;
    chart.Paint(painter);
    if (!painter.end()) return false;
    // The generator gives the size in millimetres, which readers turn into pixels at 90 or 96 dpi as
    // they please; in pixels every reader shows the chart at its size on the screen.
    QByteArray text = drawing.data();
    static const QRegularExpression millimetres(
        QStringLiteral(R"(<svg\s[^>]*?width="[^"]*mm"\s+height="[^"]*mm")"));
    const QRegularExpressionMatch match = millimetres.match(QString::fromLatin1(text.left(4096)));
    if (match.hasMatch()) {
        const QString head = match.captured(0);
        const qsizetype width = head.lastIndexOf(QStringLiteral("width="));
        const QByteArray pixels =
            QStringLiteral("width=\"%1\" height=\"%2\"").arg(chart.width()).arg(chart.height()).toLatin1();
        text.replace(match.capturedStart(0) + width, head.size() - width, pixels);
    }
    return file.write(text) == text.size();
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
        written = WriteSvg(chart, file);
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

bool SaveChartPicture(ChartWidget& chart, const QString& path) {
    // Running out of memory for a picture of the chart is a failed save, not the end of the program.
    try {
        return WritePicture(chart, path);
    } catch (const std::exception&) {
        return false;
    }
}
