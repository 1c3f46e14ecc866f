#pragma once

#include "chart/chartseries.h"
#include "chart/timewindow.h"
#include "link/instrumenttime.h"

#include <QString>

// The bottom axis as the rebuild fits it to the readings: the fitted view runs from 0 to Maximum.
struct TimeAxis {
    QString Title = QStringLiteral("Время, с");
    double Maximum = 10.0;
    double Increment = 0.5;
    int MinorTickCount = 3;
    // How many axis units make a day: 86400 for seconds, 1440 for minutes, 24 for hours, 1 for days.
    double UnitsPerDay = SecondsPerDay;
};

// Which stretch of the time axis the chart shows: the fitted axis, the whole test (first to last
// reading, following new ones) or a window the operator chose, kept in axis units; and a drag that pans
// from where it began. No widget: the rules are tested alone, and a report can show the operator's window.
class ChartView {
public:
    enum class Mode { Fitted, WholeTest, Chosen };
    Mode CurrentMode() const { return mode_; }

    // Each says whether the view changed.
    bool ShowFitted();
    bool ShowWholeTest(const ChartSeries& series);
    // Kept within Limits; none on an empty series, whose next readings start from the fitted view.
    bool ShowTime(const TimeWindow& window, const ChartSeries& series, const TimeAxis& axis);
    // Narrowed by `factor` (above 1 closer) about the axis time `at`, which keeps its place.
    bool Zoom(double at, double factor, const ChartSeries& series, const TimeAxis& axis, int plotWidth);
    // The axis changes from `from` to `to` units a day: a chosen window keeps its times.
    void ChangeUnits(double from, double to);

    // A window no narrower than a millionth of the test nor than a hundredth of a second, no wider than
    // ten times the test, its middle over the readings and the fitted axis.
    static TimeWindowLimits Limits(const ChartSeries& series, const TimeAxis& axis);
    // The window shown on a plotting area `plotWidth` pixels wide: the whole test leaves room for the
    // markers of its first and last readings.
    TimeWindow Visible(const ChartSeries& series, const TimeAxis& axis, int plotWidth) const;

    // A press at pixel column `x` while `visible` was shown; moving to another column pans from there,
    // the curve following the mouse.
    void StartDrag(int x, const TimeWindow& visible);
    bool DragTo(int x, int plotWidth, const ChartSeries& series, const TimeAxis& axis);
    void EndDrag() { dragging_ = false; }
    bool Dragging() const { return dragging_; }

private:
    Mode mode_ = Mode::Fitted;
    TimeWindow chosen_;
    bool dragging_ = false;
    int dragFrom_ = 0;
    TimeWindow dragWindow_;
};
