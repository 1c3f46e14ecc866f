#pragma once

#include "analysis/instrumentclock.h"
#include "analysis/summary.h"
#include "results/summarydialog.h"

#include <QPointer>

// What the window keeps for the test summary, the export and the calendar time of readings.
struct AnalysisState {
    // The instrument's clock against the PC's, from the live frames of every connection of this run.
    InstrumentClock Clock;
    // One summary window, brought forward and taken anew when asked for again.
    QPointer<TestSummaryDialog> SummaryDialog;
};

// The task the instrument holds, as far as its frames of this run tell.
InstrumentTask TaskOfInstrument(const InstrumentClock& clock);
