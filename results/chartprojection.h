#pragma once

#include "analysis/summary.h"
#include "chart/chartlayout.h"

// The summary's end voltage, fitted curve and band laid over the chart: the curve from the fit's first
// reading to `toDays` (instrument days), past the last reading. No curve where the projection has none to
// show (too few readings, readings that depart from every form); no level where no end voltage is known.
ChartProjection ChartProjectionOf(const TestSummary& summary, double toDays);

// How far a report's chart runs: a little past the far end of the projection's interval where it has
// one, at least a tenth of the test's length past the last reading; else on by the test's length; never
// more than twice the test's length past the last reading.
double ProjectionChartEndDays(const TestSummary& summary);
