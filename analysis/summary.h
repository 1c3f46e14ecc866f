#pragma once

#include "analysis/projection.h"
#include "analysis/readings.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>

// What the instrument reports of its test, as far as the station has heard from it.
struct InstrumentTask {
    bool Known = false;  // a frame of the instrument arrived in this run (or the task was given)
    double EndVolts = 0; // the task's end voltage; NaN where not known
    // The task's end time: how long the test runs from its start; NaN where not known.
    double EndDurationDays = 0;
    std::uint8_t Mode = 0;     // the instrument's mode: 2 or 3 running, 5 finished
    double MeasPeriodDays = 0; // time between two readings
    bool ModeKnown = true;     // false: a task given for a report, the instrument's mode unknown
};

// A rate of fall over a span of readings: positive while the voltage drops.
struct FallRate {
    // The mean rate: the first reading of the span minus its last, over the time between them.
    double VoltsPerDay = 0;
    std::optional<double> PercentPerDay; // of the first reading's voltage; none when that is not above 0
    // The least-squares line through every reading of the span (the rate stated), with its standard
    // uncertainty: from the scatter about the line, and never below what the file's rounding of the
    // voltage to a millivolt leaves (1 mV / sqrt(12) a reading). NaN where the span has no line.
    double SlopeVoltsPerDay = std::numeric_limits<double>::quiet_NaN();
    double SlopeUncertaintyPerDay = std::numeric_limits<double>::quiet_NaN();
    // The time the span's readings cover (first to last of them) and how many they are.
    double SpanDays = 0;
    qsizetype Readings = 0;
};

enum class TestState { Unknown, Running, Finished, NotRunning };
// How a test that no longer runs came to its end. Stopped: neither its end voltage nor its end time shows in
// its readings, so it was ended before them ("Прекратить").
enum class FinishReason { Unknown, EndVoltage, EndTime, Stopped };

struct TestSummary {
    qsizetype Count = 0;
    qsizetype UnreadableLines = 0;
    // Under three readings no figure is given: a rate needs two, and a fit a third to tell its scatter.
    bool TooFew = true;
    Reading First;
    Reading Last;
    double DurationDays = 0;
    double DropVolts = 0;
    std::optional<FallRate> WholeTest;
    // Over the readings within 24 hours of the last one (a reading exactly a day before it counts);
    // none when fewer than two readings fall into them.
    std::optional<FallRate> LastDay;
    qsizetype LastDayReadings = 0;
    // The task is known (from the instrument, or given for a report); its end voltage where one is.
    bool TaskKnown = false;
    std::optional<double> EndVolts;
    // Instrument time at which the task's end time comes: the first reading (taken when the test
    // starts) plus the task's duration.
    std::optional<double> EndTimeDays;
    Projection ToEndVoltage;
    TestState State = TestState::Unknown;
    // Told once the test no longer runs (finished, or no test running with the task known) and the list
    // holds a reading, however few: a test started below its end voltage ends with its only reading.
    FinishReason Reason = FinishReason::Unknown;
    // Instrument time of the end that came: the reading that closed the test (at or below the end voltage,
    // or at the end time); for a stopped test its last reading, the stop itself came later unrecorded.
    std::optional<double> EndedDays;
};

TestSummary SummarizeTest(const ReadingList& list, const InstrumentTask& task);
// The rate between two readings; none when no time passed between them.
std::optional<FallRate> RateBetween(const Reading& from, const Reading& to, double firstVolts);
// The rate over the readings of a span, in time order: the mean rate between its ends and the
// least-squares slope with its uncertainty; none when no time passed between its ends.
std::optional<FallRate> RateOver(std::span<const Reading> readings, double firstVolts);

// The bound a rate of fall is below when it lies within twice its standard uncertainty of zero (volts a
// day, rounded up to the digits an uncertainty gets: 0.43 mV a day gives 0.5); none when the rate is
// a figure in its own right, or has no uncertainty.
std::optional<double> FallRateBound(double voltsPerDay, double uncertaintyPerDay);

// The volts the results file keeps: three decimals.
inline constexpr double FileVoltsStep = 0.001;
