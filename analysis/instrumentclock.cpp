#include "analysis/instrumentclock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double MsPerTick = 0.064;
constexpr double MsPerDay = 86'400'000.0;
// How fast the offset may rise: 100 ppm.
constexpr double RisePerMs = 0.0001;
} // namespace

void InstrumentClock::NewConnection() {
    ++connection_;
}

void InstrumentClock::Observe(std::int64_t ticks, qint64 pcMs) {
    const double observed = double(pcMs) - double(ticks) * MsPerTick;
    if (!spans_.empty()) {
        Span& last = spans_.back();
        // The PC time may step back a little after a frame read late; the instrument's clock may not.
        const bool continuous = ticks >= last.LastTicks;
        const double allowed = last.OffsetMs + double(pcMs - last.LastPcMs) * RisePerMs;
        if (continuous && observed > last.OffsetMs - JumpToleranceMs &&
            observed < allowed + JumpToleranceMs) {
            last.OffsetMs = std::min(observed, allowed);
            last.LastPcMs = std::max(last.LastPcMs, pcMs);
            last.LastTicks = ticks;
            return;
        }
    }
    spans_.push_back({connection_, pcMs, pcMs, ticks, ticks, observed});
    if (spans_.size() > MaxSpans) spans_.erase(spans_.begin());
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
        double from = i == 0 ? 0.0 : std::max(0.0, double(spans_[i - 1].LastPcMs) - span.OffsetMs);
        if (i > 0 && unbroken(i)) {
            if (instrumentMs <= double(spans_[i - 1].LastTicks) * MsPerTick) continue;
            from = 0.0;
        }
        const qint64 untilPc =
            i + 1 < spans_.size() ? spans_[i + 1].FirstPcMs : std::max(nowMs, span.LastPcMs);
        double until = double(untilPc) - span.OffsetMs;
        if (i + 1 < spans_.size() && unbroken(i + 1))
            until = std::max(until, double(spans_[i + 1].FirstTicks) * MsPerTick);
        if (instrumentMs >= from && instrumentMs <= until)
            return qint64(std::llround(instrumentMs + span.OffsetMs));
    }
    return std::nullopt;
}

std::optional<qint64> InstrumentClock::ForecastPcTimeOf(double instrumentDays) const {
    if (spans_.empty() || !std::isfinite(instrumentDays)) return std::nullopt;
    const double instrumentMs = instrumentDays * MsPerDay;
    const Span& newest = spans_.back();
    if (instrumentMs < double(newest.LastTicks) * MsPerTick) return std::nullopt;
    return qint64(std::llround(instrumentMs + newest.OffsetMs));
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
