#include "analysis/summary.h"

#include "link/instrumenttime.h"

#include <algorithm>
#include <cmath>

namespace {

// The station writes volts with three decimals: a reading at the end voltage may show up to half a
// millivolt above it.
constexpr double VoltsResolution = 0.0005;
// Times are kept with eight decimals of a day: a reading a day before the last may show a hair later.
constexpr double TimeResolution = 0.5e-8;

TestState StateOf(const InstrumentTask& task) {
    if (!task.Known || !task.ModeKnown) return TestState::Unknown;
    if (task.Mode == 2 || task.Mode == 3) return TestState::Running;
    if (task.Mode == 5) return TestState::Finished;
    return TestState::NotRunning;
}

// The instrument ends a test at the first reading at or below the end voltage, or at the end time
// (whose reading closes the record). Which it was shows in the last reading; a test that shows neither
// and runs no more was stopped. A finished test (mode 5) was not stopped: its reason is unknown then.
FinishReason ReasonOf(const TestSummary& s, const InstrumentTask& task) {
    if (s.Last.Volts <= task.EndVolts + VoltsResolution) return FinishReason::EndVoltage;
    const double tolerance = std::max(task.MeasPeriodDays, 1.0 / SecondsPerDay);
    if (s.DurationDays >= task.EndDurationDays - tolerance) return FinishReason::EndTime;
    return s.State == TestState::NotRunning ? FinishReason::Stopped : FinishReason::Unknown;
}

} // namespace

std::optional<FallRate> RateBetween(const Reading& from, const Reading& to, double firstVolts) {
    const double days = to.Days - from.Days;
    if (!(days > 0)) return std::nullopt;
    FallRate rate;
    rate.VoltsPerDay = (from.Volts - to.Volts) / days;
    if (firstVolts > 0) rate.PercentPerDay = rate.VoltsPerDay / firstVolts * 100;
    return rate;
}

TestSummary SummarizeTest(const ReadingList& list, const InstrumentTask& task) {
    TestSummary s;
    const std::span<const Reading> readings(list.Readings);
    s.Count = qsizetype(readings.size());
    s.UnreadableLines = list.UnreadableLines;
    s.State = StateOf(task);
    s.TaskKnown = task.Known;
    if (task.Known && std::isfinite(task.EndVolts)) s.EndVolts = task.EndVolts;
    if (readings.empty()) return s;
    s.First = readings.front();
    s.Last = readings.back();
    s.DurationDays = s.Last.Days - s.First.Days;
    if (s.State == TestState::Finished || s.State == TestState::NotRunning) {
        s.Reason = ReasonOf(s, task);
        if (s.Reason != FinishReason::Unknown) s.EndedDays = s.Last.Days;
    }
    if (readings.size() < 3) return s;

    s.TooFew = false;
    s.DropVolts = s.First.Volts - s.Last.Volts;
    s.WholeTest = RateBetween(s.First, s.Last, s.First.Volts);
    // From the end back: a list whose clock stepped back keeps only the readings after the step.
    std::size_t k = readings.size() - 1;
    while (k > 0 && readings[k - 1].Days >= s.Last.Days - 1 - TimeResolution &&
           readings[k - 1].Days <= readings[k].Days)
        --k;
    s.LastDayReadings = qsizetype(readings.size() - k);
    if (s.LastDayReadings >= 2) s.LastDay = RateBetween(readings[k], s.Last, s.First.Volts);
    if (task.Known) {
        if (std::isfinite(task.EndDurationDays)) s.EndTimeDays = s.First.Days + task.EndDurationDays;
        if (s.EndVolts) s.ToEndVoltage = ProjectEndVoltage(readings, *s.EndVolts);
    }
    return s;
}
