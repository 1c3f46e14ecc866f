#include "chart/chartsvg.h"

#include "chart/chartwidget.h"

#include <QBuffer>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgGenerator>

bool SvgPicturesAvailable() {
    return true;
}

bool WriteSvgPicture(ChartWidget& chart, QIODevice& file) {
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
