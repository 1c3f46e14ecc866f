#include "link/watchdogpacer.h"

#include <algorithm>

namespace {
// A timer may come a millisecond early on its grid (its own rounding); that wake still takes the tick.
constexpr std::int64_t EarlyMs = 1;
} // namespace

void WatchdogPacer::Start(std::int64_t now) {
    anchor_ = now;
    fed_ = -1;
    armed_ = PeriodMs;
}

int WatchdogPacer::Wake(std::int64_t now) {
    // Ticks before the last frame only counted a silence that the frame ended: pass over them. A tick
    // on the frame's own millisecond comes after it.
    if (fed_ > anchor_) anchor_ += (fed_ - anchor_ - 1) / PeriodMs * PeriodMs;
    if (now + EarlyMs < anchor_ + PeriodMs) return 0;
    const std::int64_t due = (now + EarlyMs - anchor_) / PeriodMs;
    anchor_ += due * PeriodMs;
    return static_cast<int>(std::min<std::int64_t>(due, limit_ + 1));
}

WatchdogPacer::Next WatchdogPacer::After(std::int64_t now, int silenceCount) {
    if (silenceCount >= limit_) {
        // Lost: a tick each period. A timer already at the period keeps its rhythm, which is the grid;
        // one started anew begins the grid now.
        if (armed_ == PeriodMs) return {PeriodMs, false};
        armed_ = PeriodMs;
        anchor_ = now;
        return {PeriodMs, true};
    }
    // Counting: the next wake is the tick that will find the count at the limit, unless a frame
    // comes first; then that wake finds the frame and sets the next one further on.
    const std::int64_t ahead = limit_ - silenceCount + 1;
    armed_ = std::max<std::int64_t>(1, anchor_ + ahead * PeriodMs - now);
    return {armed_, true};
}
