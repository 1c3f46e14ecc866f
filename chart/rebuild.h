#pragma once

#include <QStringList>

#include <optional>

class ChartWidget;

// One rung of the time axis ladder.
struct TimeAxisRung {
    double Maximum;
    double Increment;
    int MinorTickCount;
};

// The smallest rung whose maximum is greater than v (compared in single precision); none for v of 600
// or more (and for NaN), when the axis stays as it is.
std::optional<TimeAxisRung> TimeAxisRungFor(float v);

// Sets the bottom axis to the rung for v: maximum, then increment, then minor tick count.
void FitTimeAxis(float v, ChartWidget& chart);

// Plots the results list (line 0 is the header) on the chart: time unit and axis from the last line,
// then one point per data line in the series' present colour. A line that does not convert ends the
// plotting there, silently; fewer than two lines leave the chart empty and the axis as it was.
void RebuildChart(const QStringList& lines, ChartWidget& chart);
