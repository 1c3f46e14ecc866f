#pragma once

#include <cstdint>

// When the watchdog's timer has to wake. The watchdog counts 100 ms ticks of silence and declares the
// link lost at the tick that finds the count at its limit; while frames keep coming, every tick but
// that one only adds to a count that the next frame sets back to 0. So the timer is not woken for
// those: it is set for the tick that would declare the loss, and the ticks in between are counted
// when it wakes, on the same 100 ms grid they would have fallen on. While the link is lost it wakes at
// every tick, as a plain 100 ms timer would. Times are milliseconds of one steady clock.
class WatchdogPacer {
public:
    static constexpr std::int64_t PeriodMs = 100;

    // `limit`: the count at which a tick declares the loss (25).
    explicit WatchdogPacer(int limit) : limit_(limit) {}

    // The timer started: the first tick is one period after `now`.
    void Start(std::int64_t now);
    // A valid frame: the count went back to 0 at `now`, so the ticks before it no longer matter.
    void Fed(std::int64_t now) { fed_ = now; }

    // A wake of the timer at `now`: the watchdog ticks to run, at most limit + 1 (the rest would
    // change nothing once the loss is declared). The count the ticks start from is the one the last
    // run left, or 0 after a frame.
    int Wake(std::int64_t now);

    struct Next {
        std::int64_t IntervalMs;
        // False: the timer runs at IntervalMs already and keeps its own rhythm: leave it alone.
        bool Restart;
    };
    // After the ticks of a wake ran: when to wake next, from the count they left.
    Next After(std::int64_t now, int silenceCount);

private:
    const int limit_;
    // The time of the last tick run or passed over; the grid of ticks runs on from it.
    std::int64_t anchor_ = 0;
    std::int64_t fed_ = -1;
    // The interval the timer was last started with.
    std::int64_t armed_ = PeriodMs;
};
