#pragma once

#include "platform/linestore.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

// One reading of a results list: the instrument's time stamp in days and the voltage in volts.
struct Reading {
    double Days = 0;
    double Volts = 0;
};

struct ReadingList {
    std::vector<Reading> Readings;
    // Data lines that hold no reading (typed text, a line of another locale's numbers), left out.
    qsizetype UnreadableLines = 0;
};

// A data line of the results list: the time text up to its first blank, the voltage after its last
// blank, both in the operator's locale (the form the station writes). None for anything else.
std::optional<Reading> ParseReadingLine(QByteArrayView line);

// A data line of a results file read outside the station (a report): the same form, each number with
// either decimal separator, '.' or ',' (the file keeps whatever locale the station that wrote it had).
std::optional<Reading> ParseReadingTextAnySeparator(QStringView line);

// Every reading of the list, in list order; line 0 is the header and is never read.
ReadingList ReadingsOfList(const LineStore& lines);
// The readings of the lines from `from` on added to `list`: a list kept up with a store whose lines are
// only added at its end reads each line once.
void AppendReadingsOfList(const LineStore& lines, qsizetype from, ReadingList& list);
// The same over a file's lines, with either decimal separator.
ReadingList ReadingsOfFileLines(const QStringList& lines);

// The calendar time of an instrument time in days; none when unknown.
using CalendarOf = std::function<std::optional<QDateTime>(double instrumentDays)>;
