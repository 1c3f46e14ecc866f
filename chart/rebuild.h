#pragma once

#include "platform/linestore.h"

#include <QStringList>

#include <cstdint>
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
void RebuildChart(const LineStore& lines, ChartWidget& chart);
void RebuildChart(const QStringList& lines, ChartWidget& chart);

// RebuildChart for a list that mostly grows by a line at a time (a record taken). While the list keeps
// its revision (see LineStore::Revision: only lines added at its end), the time unit and the series
// colour stay and nothing else changed the points, only the new lines are parsed and added; otherwise
// the whole list is plotted again. Either way the chart ends as RebuildChart would leave it.
class ChartRebuilder {
public:
    void Rebuild(const LineStore& lines, ChartWidget& chart);
    // A list of lines whose revision the caller keeps.
    void Rebuild(const QStringList& lines, std::uint64_t listRevision, ChartWidget& chart);

    // What the last rebuild left: the time unit (an index; negative for an empty chart) and whether a
    // line that did not convert ended the plotting.
    struct Plotted {
        int Unit = -1;
        bool Stopped = false;
    };

private:
    template <typename Lines>
    void RebuildFrom(const Lines& lines, std::uint64_t listRevision, ChartWidget& chart);
    template <typename Lines> void Extend(const Lines& lines, ChartWidget& chart);

    bool known_ = false;
    std::uint64_t revision_ = 0;
    qsizetype count_ = 0;
    std::uint32_t color_ = 0;
    std::uint64_t pointsRevision_ = 0;
    Plotted plotted_;
};
