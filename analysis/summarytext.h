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

// A value with its uncertainty to the digits the uncertainty supports: the uncertainty to two significant
// digits (one from 355 of its leading three on), the value to as many decimals ("0.523 ± 0.031").
QString UncertainValueText(double value, double uncertainty);

// A rate of fall in mV a day: the least-squares slope with its standard uncertainty ("0.523 ± 0.031
// мВ/сут"); where the slope is within twice its uncertainty of zero (at the file's millivolt, a day's
// readings of a slow fall), the bound it is below ("< 0.5 мВ/сут") rather than a figure of no meaning.
QString FallRateText(double voltsPerDay, double uncertaintyPerDay);
QString FallRateText(const FallRate& rate);

// What a rate of the readings within 24 hours of the last covers: "за последние 24 ч" when they span
// them, else the span they do cover ("за 8 мин", "за 21 ч").
QString LastDaySpanText(const FallRate& rate);

// A span to the minute under an hour, else in days, hours and minutes, leaving out the parts that are
// zero below the largest ("8 мин", "21 ч", "3 сут 4 ч", "1 ч 05 мин").
QString SpanText(double days);

// A span that is known only to `uncertaintyDays` (a projection): to the day when that is half a day or
// more, to the hour from half an hour, else to the minute ("12 сут", "4 сут 6 ч", "3 ч 15 мин").
QString DurationToDigits(double days, double uncertaintyDays);
// An instrument time known only to `uncertaintyDays`: as many decimals of a day as the uncertainty's
// first significant digit needs ("12.3 сут"), at most the file's eight.
QString InstrumentDaysToDigits(double days, double uncertaintyDays);

// The projected time's interval as an expanded uncertainty: how far it reaches below and above the
// value (PlusDays +infinity for an interval without an upper end), the coverage factor it was drawn
// with, and the standard uncertainty whose digits the times are told to. Stated only for a projected
// time with an interval.
struct ProjectionUncertainty {
    bool Stated = false;
    double CoverageFactor = 0;
    double MinusDays = 0;
    double PlusDays = 0;
    double StandardDays = 0;
};
ProjectionUncertainty ProjectionUncertaintyOf(const Projection& projection);

// The statement of the projection's uncertainty in the usual form: the value, the expanded uncertainty
// (the interval's reaches below and above it), the coverage factor and level, what it takes in and
// what it does not. Empty where the projection gives no time with an interval.
QString UncertaintyStatementText(const Projection& projection, double lastDays);

// A model form's key ("exp_leak") in words; the forms fitted with their weights, the heaviest first
// ("экспонента 71 %, экспонента с утечкой 20 %, ..."), empty when none was.
QString ModelFormText(const QString& name);
QString ModelFormsText(const Projection& projection);

// Where the calendar times come from, for the summary and the export: the newest span of the instrument's
// clock (its zero as a PC date and time, and how much faster or slower than the PC's it ran where that
// is not real speed), or why there is none.
QString ClockNoteText(const InstrumentClock& clock);
