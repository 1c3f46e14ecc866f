#pragma once

#include <cmath>
#include <cstdint>

// The instrument's time: a clock of 64 µs ticks, 48 bits wide in the frames. The results file counts
// instrument time in days. Only constants and conversions, with no other dependency, so that the chart
// and the analysis, which reckon in those days, take the day from here too.

inline constexpr double TickSeconds = 0.000064;
inline constexpr std::int64_t TicksPerSecond = 15625;
inline constexpr std::int64_t SecondsPerDay = 86400;
inline constexpr std::int64_t ClockModulus = std::int64_t{1} << 48;

inline constexpr double DaysPerTick = TickSeconds / SecondsPerDay;
inline constexpr double TicksPerDay = SecondsPerDay / TickSeconds;

constexpr double TicksToSeconds(std::int64_t ticks) {
    return static_cast<double>(ticks) * TickSeconds;
}

// Seconds first, then days: the days of a results line, to the last bit.
constexpr double TicksToDays(std::int64_t ticks) {
    return TicksToSeconds(ticks) / SecondsPerDay;
}

// The nearest tick.
inline std::int64_t DaysToTicks(double days) {
    return std::llround(days * TicksPerDay);
}
