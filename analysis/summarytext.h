#pragma once

#include "analysis/instrumentclock.h"
#include "analysis/summary.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// The summary as the operator reads it: Russian, one figure a line, numbers with the locale's decimal
// separator, calendar times as the PC's local date and time where `calendar` knows them (`forecast`
// for the moments still to come: the end time, the projection). `clockNote` is a line on where the
// calendar times come from (empty: none).
QString TestSummaryText(const TestSummary& summary, const CalendarOf& calendar, const CalendarOf& forecast,
                        const QString& clockNote);

// What the readings show that the projection's model does not explain, and what that means for the
// projection; empty when nothing.
QString ProjectionWarningText(const Projection& projection);

// Why the projection is not made, in words ("показания сняты в один момент").
QString ProjectionReasonText(const Projection& projection);

// A span of days as days, hours and minutes ("2 сут 03 ч 15 мин"; under a day "3 ч 15 мин", under an
// hour "15 мин 20 с").
QString DurationText(double days);

// Where the calendar times come from, for the summary: the offset of the newest span of the
// instrument's clock (its zero as a PC date and time), or why there is none.
QString ClockNoteText(const InstrumentClock& clock);
