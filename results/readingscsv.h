#pragma once

#include "analysis/readings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <span>
#include <vector>

class QWidget;

// The readings as CSV for other programs, in the form a spreadsheet opens without being told anything:
// UTF-8, CR LF line ends, '.' as the decimal point whatever the operator's locale, the header row first,
// "instrument_days,hours_since_first,datetime,volts,local_datetime", then one row a reading: the
// instrument time in days (8 decimals, as in the results file), the hours since the first reading
// (6 decimals), the calendar date and time in ISO 8601 with its offset from UTC, the volts (3 decimals)
// and the same calendar time as "2025-03-10 09:00:00", which spreadsheets import as a date and time (both
// empty when unknown). The `comments` come last, each a line of one text cell beginning with "# ".
QByteArray ReadingsCsv(std::span<const Reading> readings, const CalendarOf& calendar,
                       const QStringList& comments);

// A text cell that every reader takes whole and as text, whatever its list separator: in double quotes,
// each quote in it doubled, and behind an apostrophe when it begins as a formula would (=, +, -, @, a
// tab or a carriage return).
QByteArray CsvTextCell(const QString& text);

inline const QString CsvSaveFailedMessage = QStringLiteral("  Файл CSV не удалось сохранить!");

// The export: asks for the file (beside the results file by default), then takes the readings (those
// that arrived while the dialog was open included), writes the file whole or not at all, and tells the
// operator when it could not be written. Returns at once when called again while its dialog is open.
void ExportReadingsCsv(QWidget* dialogParent, const std::function<std::vector<Reading>()>& readings,
                       const CalendarOf& calendar, const QStringList& comments);
