/*
 * Turns one chart reading into the text lines of the cursor's label and works out where the
 * label's box goes. CursorLines formats the values through the number, duration and calendar
 * helpers, taking the unit ready-made from the reading. PlaceCursorBox needs only the box's size.
 * Nothing here keeps state between calls.
 */
#include "chart/cursortext.h"

#include "link/instrumenttime.h"
#include "platform/numtext.h"

#include <algorithm>
#include <cmath>

namespace {

// Enough decimals to tell readings a second apart in that unit: 1 for seconds, 2 for minutes, 4 for
// hours, 5 for days.
int TimeDecimals(double unitsPerDay) {
    const double secondInUnits = unitsPerDay / SecondsPerDay;
    // The negated comparison also catches NaN; zero, negative or infinite values have no usable
    // logarithm.
    if (!(secondInUnits > 0.0) || !std::isfinite(secondInUnits)) return 1;
    // For hours, 24 / 86400 gives -log10 of about 3.56, so 4 decimals. The 1e-9 keeps rounding
    // error at an exact power of ten from adding a digit.
    return std::clamp(static_cast<int>(std::ceil(-std::log10(secondInUnits) - 1e-9)), 1, 8);
}

QString Fixed(double value, int decimals) {
    QLocale locale = StationLocale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

// The window's date and time ("17.12.2026 14:02:40"), as the summary writes them: the regional short
// date of an English system would name the month in English in a Russian window.
QString FormatCalendar(const QDateTime& when) {
    return when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

} // namespace

QString FormatDuration(double days) {
    if (!std::isfinite(days)) return QString();
    // Rounded before splitting, so 59.6 s carries into the minute and never shows as 60.
    const double totalSeconds = std::round(std::abs(days) * SecondsPerDay);
    // The cap keeps the cast within long long.
    const auto whole = static_cast<long long>(std::min(totalSeconds, 9.0e15));
    const long long dayCount = whole / SecondsPerDay;
    const int rest = static_cast<int>(whole % SecondsPerDay);
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg(rest / 3600, 2, 10, QLatin1Char('0'))
                              .arg(rest / 60 % 60, 2, 10, QLatin1Char('0'))
                              .arg(rest % 60, 2, 10, QLatin1Char('0'));
    // A negative span that rounds to zero seconds gets no minus.
    const QString sign = days < 0.0 && whole > 0 ? QStringLiteral("-") : QString();
    if (dayCount == 0) return sign + clock;
    return sign + QStringLiteral("%1 сут %2").arg(dayCount).arg(clock);
}

QString UnitOfTitle(const QString& title) {
    const qsizetype comma = title.lastIndexOf(QStringLiteral(", "));
    return comma < 0 ? QString() : title.mid(comma + 2).trimmed();
}

QStringList CursorLines(const CursorReading& reading) {
    QString time = QStringLiteral("Время: ") + Fixed(reading.X, TimeDecimals(reading.UnitsPerDay));
    if (!reading.Unit.isEmpty()) time += u' ' + reading.Unit;
    QStringList lines{time};
    if (reading.UnitsPerDay > 0.0)
        lines << QStringLiteral("От начала: ") +
                     FormatDuration((reading.X - reading.FirstX) / reading.UnitsPerDay);
    if (reading.Calendar && reading.Calendar->isValid())
        lines << QStringLiteral("Дата: ") + FormatCalendar(*reading.Calendar);
    lines << QStringLiteral("U: ") + Fixed(reading.Y, 3) + QStringLiteral(" В");
    return lines;
}

QRect PlaceCursorBox(const QRect& plot, QPoint at, QSize box, int gap) {
    int x = at.x() + gap;
    // QRect's right edge is inclusive, hence the ones: with right 99, at 90, gap 8 and width 30, x
    // goes from 98 to 53.
    if (x + box.width() - 1 > plot.right()) x = at.x() - gap - box.width() + 1;
    int y = at.y() - gap - box.height() + 1;
    if (y < plot.top()) y = at.y() + gap;
    // The left edge wins when the box is wider than the plot.
    x = std::max(plot.left(), std::min(x, plot.right() - box.width() + 1));
    y = std::max(plot.top(), std::min(y, plot.bottom() - box.height() + 1));
    return QRect(QPoint(x, y), box);
}
