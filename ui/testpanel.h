#pragma once

#include "analysis/criterion.h"
#include "analysis/readings.h"
#include "analysis/summary.h"

#include <QString>

#include <cstdint>
#include <optional>

class QLabel;

// The running test at a glance, on the control tab: what an operator passing the bench wants to know
// without opening the summary.
struct TestPanelInputs {
    // The instrument is on the link; without it its clock and its memory are not known ("?").
    bool LinkAlive = false;
    // A test runs (mode 2 or 3), or it has finished and waits for the stop (mode 5).
    bool TestRunning = false;
    bool TestFinished = false;
    // The instrument's clock now, in days.
    double NowDays = 0;
    // Records the instrument holds that the station has not taken yet.
    std::uint16_t RecordsHeld = 0;
    // The task's end time, counted from the test's first reading; NaN where not known.
    double EndDurationDays = 0;
    // The list's first and last reading; none in an empty list.
    std::optional<Reading> First;
    std::optional<Reading> Last;
    // The summary of the list as last taken (its rate and projection); none before the first.
    const TestSummary* Summary = nullptr;
    // PC date and time of an instrument time, past or still to come; none where the instrument's clock
    // is not dated.
    CalendarOf Calendar;
    // The test's acceptance criterion and its running decision; none without a criterion.
    const AcceptanceCriterion* Criterion = nullptr;
    const CriterionDecision* Decision = nullptr;
};

struct TestPanelTexts {
    QString Elapsed;
    QString Remaining;
    QString LastReading;
    QString Rate;
    // "Прогноз окончания:" while the end is to come, "Окончание:" once it came.
    QString ProjectionCaption;
    QString Projection;
    QString Waiting;
    // The decision of the acceptance criterion; empty (and its line hidden) without a criterion.
    QString Criterion;
};

// The panel's texts: durations in days, hours and minutes (seconds only under an hour, where they
// move), the rate in mV a day over the readings of the last 24 hours with its uncertainty and the span
// those readings cover ("за 24 ч", "за 8 мин"), the projection of the summary with its interval
// as dates where the instrument's clock is dated, else as time after the last reading. "—" where a
// figure has no meaning now, "?" where it would come from an instrument that is not on the link.
// A test that has ended (finished by the instrument, or no longer running with its end in the summary)
// is shown as it ended: its length, its last reading with the moment it was taken, and the end that came
// in place of the projection; nothing moves with the clock any more.
TestPanelTexts TestPanelTextsOf(const TestPanelInputs& in);

struct TestPanelLabels {
    QLabel* Elapsed = nullptr;
    QLabel* Remaining = nullptr;
    QLabel* LastReading = nullptr;
    QLabel* Rate = nullptr;
    QLabel* ProjectionCaption = nullptr;
    QLabel* Projection = nullptr;
    QLabel* Waiting = nullptr;
    QLabel* CriterionCaption = nullptr;
    QLabel* Criterion = nullptr;
};

// Writes only the texts that differ, so an unchanged panel repaints nothing.
void ShowTestPanel(const TestPanelLabels& labels, const TestPanelTexts& texts);

// A span as the panel shows it: "35 с" under a minute, "12 мин 05 с" under an hour, "3 ч 15 мин" under
// a day, "2 сут 03 ч 15 мин" beyond.
QString PanelDurationText(double days);
