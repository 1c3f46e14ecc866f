#include "analysis/instrumentclock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double MsPerTick = 0.064;
constexpr double MsPerDay = 86'400'000.0;
// How fast the offset of a clock at real speed may rise: 100 ppm.
constexpr double RisePerMs = 0.0001;
// Frames closer than this to the last one kept add nothing to a rate: a flood of them keeps few.
constexpr qint64 WatchStepMs = 20;
// Rates beyond these are no clock that runs (one standing still, or values that are no clock at all):
// such a span is taken at real speed, and its frames, off that line, start new spans.
constexpr double SlowestRate = 1e-3;
constexpr double FastestRate = 1e6;

bool Plausible(double rate) {
    return std::isfinite(rate) && rate >= SlowestRate && rate <= FastestRate;
}

double InstrumentMs(std::int64_t ticks) {
    return double(ticks) * MsPerTick;
}
} // namespace

void InstrumentClock::NewConnection() {
    ++connection_;
}

void InstrumentClock::Observe(std::int64_t ticks, qint64 pcMs) {
    if (!spans_.empty() && ticks >= spans_.back().LastTicks) {
        if (spans_.back().RateKnown) {
            if (Follows(ticks, pcMs)) return;
        } else if (pcMs > watched_.back().PcMs - JumpToleranceMs) {
            // The PC's clock set back while a span is watched ends the watch instead: it stays undated.
            Watch(ticks, pcMs);
            return;
        }
    }
    StartSpan(ticks, pcMs);
}

void InstrumentClock::StartSpan(std::int64_t ticks, qint64 pcMs) {
    Span span;
    span.Connection = connection_;
    span.FirstPcMs = span.LastPcMs = pcMs;
    span.FirstTicks = span.LastTicks = ticks;
    span.OffsetMs = double(pcMs) - InstrumentMs(ticks);
    spans_.push_back(span);
    if (spans_.size() > MaxSpans) spans_.erase(spans_.begin());
    watched_.assign(1, {ticks, pcMs});
    lowest_.reset();
}

void InstrumentClock::Watch(std::int64_t ticks, qint64 pcMs) {
    Span& span = spans_.back();
    span.LastTicks = ticks;
    // The PC time may step back a little after a frame read late; the instrument's clock may not.
    span.LastPcMs = std::max(span.LastPcMs, pcMs);
    if (pcMs >= watched_.back().PcMs + WatchStepMs) watched_.push_back({ticks, pcMs});
    while (!spans_.back().RateKnown && watched_.size() >= 2 &&
           spans_.back().LastPcMs - spans_.back().FirstPcMs >= RateWatchMs)
        TakeRate();
}

void InstrumentClock::TakeRate() {
    // A rough rate first, the median of the steps between frames kept, so that one step of the clock
    // among them does not tilt it.
    std::vector<double> steps;
    steps.reserve(watched_.size() - 1);
    for (std::size_t i = 1; i < watched_.size(); ++i)
        steps.push_back((InstrumentMs(watched_[i].Ticks) - InstrumentMs(watched_[i - 1].Ticks)) /
                        double(watched_[i].PcMs - watched_[i - 1].PcMs));
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
    double rate = steps[steps.size() / 2];
    if (!Plausible(rate)) rate = 1;
    const auto offsetOf = [&rate](const Frame& f) { return double(f.PcMs) - InstrumentMs(f.Ticks) / rate; };

    // A step of the clock while it was watched: the frames before it are a span of their own, at the
    // rough rate, and the watch goes on from the step.
    for (std::size_t i = 1; i < watched_.size(); ++i) {
        if (std::abs(offsetOf(watched_[i]) - offsetOf(watched_[i - 1])) <= JumpToleranceMs) continue;
        Span& before = spans_.back();
        before.LastTicks = watched_[i - 1].Ticks;
        const qint64 lastPcMs = before.LastPcMs;
        before.LastPcMs = watched_[i - 1].PcMs;
        before.Rate = std::abs(rate - 1) <= RealTimeRateTolerance ? 1.0 : rate;
        before.OffsetMs = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < i; ++k)
            before.OffsetMs = std::min(before.OffsetMs, double(watched_[k].PcMs) -
                                                            InstrumentMs(watched_[k].Ticks) / before.Rate);
        before.RateKnown = true;
        const std::int64_t lastTicks = watched_.back().Ticks;
        std::vector<Frame> after(watched_.begin() + std::ptrdiff_t(i), watched_.end());
        StartSpan(after.front().Ticks, after.front().PcMs);
        spans_.back().LastTicks = std::max(lastTicks, after.back().Ticks);
        spans_.back().LastPcMs = std::max(lastPcMs, after.back().PcMs);
        watched_ = std::move(after);
        return;
    }

    // The exact rate through the least delayed frame of each half.
    const std::size_t half = watched_.size() / 2;
    const auto lowest = [&](std::size_t from, std::size_t to) {
        return *std::min_element(watched_.begin() + std::ptrdiff_t(from),
                                 watched_.begin() + std::ptrdiff_t(to),
                                 [&](const Frame& a, const Frame& b) { return offsetOf(a) < offsetOf(b); });
    };
    const Frame early = lowest(0, half);
    const Frame late = lowest(half, watched_.size());
    if (late.PcMs > early.PcMs) {
        const double exact =
            (InstrumentMs(late.Ticks) - InstrumentMs(early.Ticks)) / double(late.PcMs - early.PcMs);
        if (Plausible(exact)) rate = exact;
    }

    Span& span = spans_.back();
    span.RateKnown = true;
    if (std::abs(rate - 1) <= RealTimeRateTolerance) {
        // Real speed: the offset as the frames would have left it one by one.
        span.Rate = 1;
        span.OffsetMs = double(watched_.front().PcMs) - InstrumentMs(watched_.front().Ticks);
        for (std::size_t i = 1; i < watched_.size(); ++i)
            span.OffsetMs =
                std::min(double(watched_[i].PcMs) - InstrumentMs(watched_[i].Ticks),
                         span.OffsetMs + double(watched_[i].PcMs - watched_[i - 1].PcMs) * RisePerMs);
    } else {
        span.Rate = rate;
        span.OffsetMs = double(early.PcMs) - InstrumentMs(early.Ticks) / rate;
        anchor_ = early;
        lowest_.reset();
        redrawAtMs_ = span.LastPcMs + (span.LastPcMs - early.PcMs);
    }
    watched_.clear();
}

bool InstrumentClock::Follows(std::int64_t ticks, qint64 pcMs) {
    Span& last = spans_.back();
    const double observed = double(pcMs) - InstrumentMs(ticks) / last.Rate;
    if (last.Rate == 1) {
        // A frame read before the late one that came last allows no rise: the PC time did not move on.
        const double allowed = last.OffsetMs + double(std::max<qint64>(0, pcMs - last.LastPcMs)) * RisePerMs;
        if (observed <= last.OffsetMs - JumpToleranceMs || observed >= allowed + JumpToleranceMs)
            return false;
        last.OffsetMs = std::min(observed, allowed);
    } else {
        if (std::abs(observed - last.OffsetMs) >= JumpToleranceMs) return false;
        const auto offsetOf = [&last](const Frame& f) {
            return double(f.PcMs) - InstrumentMs(f.Ticks) / last.Rate;
        };
        if (!lowest_ || observed < offsetOf(*lowest_)) lowest_ = Frame{ticks, pcMs};
        if (pcMs >= redrawAtMs_ && lowest_->PcMs > anchor_.PcMs) {
            const double rate = (InstrumentMs(lowest_->Ticks) - InstrumentMs(anchor_.Ticks)) /
                                double(lowest_->PcMs - anchor_.PcMs);
            if (Plausible(rate) && std::abs(rate - 1) <= RealTimeRateTolerance) {
                // A clock at real speed after all, taken as faster or slower over the short watch of
                // frames read late: from here on its offset follows the frames.
                last.Rate = 1;
                last.OffsetMs = std::min(double(anchor_.PcMs) - InstrumentMs(anchor_.Ticks),
                                         double(lowest_->PcMs) - InstrumentMs(lowest_->Ticks));
            } else if (Plausible(rate)) {
                last.Rate = rate;
                last.OffsetMs = double(anchor_.PcMs) - InstrumentMs(anchor_.Ticks) / rate;
            }
            lowest_.reset();
            redrawAtMs_ = pcMs + (pcMs - anchor_.PcMs);
        }
    }
    last.LastPcMs = std::max(last.LastPcMs, pcMs);
    last.LastTicks = ticks;
    return true;
}

std::optional<qint64> InstrumentClock::PcTimeOf(double instrumentDays, qint64 nowMs) const {
    if (!std::isfinite(instrumentDays)) return std::nullopt;
    const double instrumentMs = instrumentDays * MsPerDay;
    // Where the instrument's clock ran on unbroken from one span into the next (the PC's clock was set,
    // not the instrument restarted), the instrument times themselves tell the spans apart: a reading up to
    // the earlier span's last frame is dated by it, whatever the PC's clock did afterwards.
    const auto unbroken = [this](std::size_t later) {
        return spans_[later].FirstTicks >= spans_[later - 1].LastTicks;
    };
    for (std::size_t i = spans_.size(); i-- > 0;) {
        const Span& span = spans_[i];
        if (!span.RateKnown) {
            // What it has produced so far has no date yet: at a rate not known, any would be far off. (A
            // clock that restarted may have produced any value up to its newest.)
            const double after = i > 0 && unbroken(i) ? InstrumentMs(spans_[i - 1].LastTicks) : -1.0;
            if (instrumentMs > after && instrumentMs <= InstrumentMs(span.LastTicks)) return std::nullopt;
            continue;
        }
        double from = i == 0 ? 0.0 : std::max(0.0, span.InstrumentMsOf(double(spans_[i - 1].LastPcMs)));
        if (i > 0 && unbroken(i)) {
            if (instrumentMs <= InstrumentMs(spans_[i - 1].LastTicks)) continue;
            from = 0.0;
        }
        const qint64 untilPc =
            i + 1 < spans_.size() ? spans_[i + 1].FirstPcMs : std::max(nowMs, span.LastPcMs);
        double until = span.InstrumentMsOf(double(untilPc));
        if (i + 1 < spans_.size() && unbroken(i + 1))
            until = std::max(until, InstrumentMs(spans_[i + 1].FirstTicks));
        if (instrumentMs >= from && instrumentMs <= until) {
            const double pc = span.PcMsOf(instrumentMs);
            if (!(std::abs(pc) < 9e18)) return std::nullopt;
            return qint64(std::llround(pc));
        }
    }
    return std::nullopt;
}

std::optional<qint64> InstrumentClock::ForecastPcTimeOf(double instrumentDays) const {
    if (spans_.empty() || !spans_.back().RateKnown || !std::isfinite(instrumentDays)) return std::nullopt;
    const double instrumentMs = instrumentDays * MsPerDay;
    const Span& newest = spans_.back();
    if (instrumentMs < InstrumentMs(newest.LastTicks)) return std::nullopt;
    const double pc = newest.PcMsOf(instrumentMs);
    if (!(std::abs(pc) < 9e18)) return std::nullopt;
    return qint64(std::llround(pc));
}

QDateTime LocalDateTimeOf(qint64 pcMs) {
    constexpr qint64 BucketMs = 15 * 60 * 1000;
    static qint64 bucket = std::numeric_limits<qint64>::min();
    static int offset = 0;
    const qint64 here = pcMs >= 0 ? pcMs / BucketMs : (pcMs - BucketMs + 1) / BucketMs;
    if (here != bucket) {
        bucket = here;
        offset = QDateTime::fromMSecsSinceEpoch(pcMs).offsetFromUtc();
    }
    return QDateTime::fromMSecsSinceEpoch(pcMs, Qt::OffsetFromUTC, offset);
}
