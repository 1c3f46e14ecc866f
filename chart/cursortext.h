#pragma once

#include <QDateTime>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <optional>

// What the chart's cursor says about the reading under it; texts and placement without a widget.
struct CursorReading {
    double X = 0.0;           // in axis units
    double Y = 0.0;           // volts
    double FirstX = 0.0;      // the test's first reading, in axis units
    double UnitsPerDay = 1.0; // axis units in a day
    QString Unit;             // the axis unit as its title shows it ("ч"); may be empty
    std::optional<QDateTime> Calendar;
};

// One line each: the time in the axis unit, the time since the first reading, the calendar date and
// time when known, the voltage.
QStringList CursorLines(const CursorReading& reading);

// A duration as "2 сут 03:04:05", or "03:04:05" under a day; whole seconds.
QString FormatDuration(double days);

// The axis unit from the axis title: what follows its last ", " ("Время, ч" gives "ч").
QString UnitOfTitle(const QString& title);

// Where the label box goes for a reading drawn at `at`: up and to the right of it, turned to the other
// side where that would leave the plotting area, and always inside it when it fits at all.
QRect PlaceCursorBox(const QRect& plot, QPoint at, QSize box, int gap);
