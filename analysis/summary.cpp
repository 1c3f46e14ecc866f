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
    // Both ends of the duration are rounded in the file: the test's length may show a hair short.
    const double tolerance = std::max(task.MeasPeriodDays, 1.0 / SecondsPerDay) + 2 * TimeResolution;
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

std::optional<double> FallRateBound(double voltsPerDay, double uncertaintyPerDay) {
    if (!std::isfinite(voltsPerDay) || !(uncertaintyPerDay > 0) || !std::isfinite(uncertaintyPerDay) ||
        std::abs(voltsPerDay) >= 2 * uncertaintyPerDay)
        return std::nullopt;
    // In millivolts, where the file's digits are.
    const double bound = (std::abs(voltsPerDay) + 2 * uncertaintyPerDay) * 1000;
    const int exponent = int(std::floor(std::log10(bound)));
    const int significant = bound / std::pow(10.0, exponent - 2) < 355 ? 2 : 1;
    const double unit = std::pow(10.0, exponent - significant + 1);
    return std::ceil(bound / unit * (1 - 1e-12)) * unit / 1000;
}

std::optional<FallRate> RateOver(std::span<const Reading> readings, double firstVolts) {
    if (readings.size() < 2) return std::nullopt;
    std::optional<FallRate> rate = RateBetween(readings.front(), readings.back(), firstVolts);
    if (!rate) return rate;
    rate->SpanDays = readings.back().Days - readings.front().Days;
    rate->Readings = qsizetype(readings.size());
    // Two passes about the mean time: a year of readings at one a minute keeps its digits.
    const double n = double(readings.size());
    double meanT = 0, meanV = 0;
    for (const Reading& r : readings) {
        meanT += r.Days;
        meanV += r.Volts;
    }
    meanT /= n;
    meanV /= n;
    double sxx = 0, sxy = 0;
    for (const Reading& r : readings) {
        sxx += (r.Days - meanT) * (r.Days - meanT);
        sxy += (r.Days - meanT) * (r.Volts - meanV);
    }
    if (!(sxx > 0)) return rate;
    const double slope = sxy / sxx;
    double rss = 0;
    for (const Reading& r : readings) {
        const double e = r.Volts - meanV - slope * (r.Days - meanT);
        rss += e * e;
    }
    const double rounding = FileVoltsStep * FileVoltsStep / 12;
    const double variance = std::max(readings.size() > 2 ? rss / (n - 2) : 0.0, rounding);
    rate->SlopeVoltsPerDay = -slope;
    rate->SlopeUncertaintyPerDay = std::sqrt(variance / sxx);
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
    s.WholeTest = RateOver(readings, s.First.Volts);
    // From the end back: a list whose clock stepped back keeps only the readings after the step.
    std::size_t k = readings.size() - 1;
    while (k > 0 && readings[k - 1].Days >= s.Last.Days - 1 - TimeResolution &&
           readings[k - 1].Days <= readings[k].Days)
        --k;
    s.LastDayReadings = qsizetype(readings.size() - k);
    if (s.LastDayReadings >= 2) s.LastDay = RateOver(readings.subspan(k), s.First.Volts);
    if (task.Known) {
        if (std::isfinite(task.EndDurationDays)) s.EndTimeDays = s.First.Days + task.EndDurationDays;
        if (s.EndVolts) s.ToEndVoltage = ProjectEndVoltage(readings, *s.EndVolts);
    }
    return s;
}
