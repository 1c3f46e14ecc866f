#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <vector>

// The calendar time of instrument clock values. The instrument's clock counts ticks of 64 us from its
// power-on and knows no date; the station sees it in every live frame and knows the date. The offset
// between the two (PC time minus instrument time) dates every reading.
//
// The offset is kept per connection: the first live frame of a connection starts a span, unless the
// instrument's clock ran on unbroken since the last span and agrees with it within the tolerance (the
// same clock, so that span goes on). Within a span the offset follows the frames. A frame travels and
// waits a little before the station reads it, never the other way, so the offset is the smallest seen,
// allowed to rise by at most 0.1 ms a second (100 ppm): that follows a clock that drifts (a crystal
// drifts some 50 ppm) and ignores a frame held up behind a busy moment of the station. An instrument
// clock that steps back (a restart or a wrap) or that disagrees with the span's offset by more than the
// tolerance (a clock set, or the PC's clock changed) starts a new span.
class InstrumentClock {
public:
    static constexpr qint64 JumpToleranceMs = 10'000;
    // Long-lived stations with a link that comes and goes keep the newest spans only.
    static constexpr std::size_t MaxSpans = 1024;

    struct Span {
        int Connection = 0;   // the connection it began in
        qint64 FirstPcMs = 0; // PC time (ms since 1970, UTC) of its first and last live frames
        qint64 LastPcMs = 0;
        std::int64_t FirstTicks = 0;
        std::int64_t LastTicks = 0;
        double OffsetMs = 0; // PC time minus instrument time
    };

    // A link (re)opened: the frames that follow come from a connection of their own.
    void NewConnection();
    // A live frame's clock, read at `pcMs`.
    void Observe(std::int64_t ticks, qint64 pcMs);

    // PC time (ms since 1970, UTC) of an instrument time in days, by the newest span that can have
    // produced it: from the time the span before it was last seen (the clock's step lies somewhere
    // after that; 0 for the first span) to the time the next one began (`nowMs` for the newest).
    // None when no span can. Before the first span this relies on the instrument's clock having run
    // unbroken, as nothing else tells.
    std::optional<qint64> PcTimeOf(double instrumentDays, qint64 nowMs) const;

    // PC time of an instrument time still to come (a test's end, a projection): by the newest span, for
    // times from its last frame on. None before that or without any span.
    std::optional<qint64> ForecastPcTimeOf(double instrumentDays) const;

    const std::vector<Span>& Spans() const { return spans_; }
    int Connection() const { return connection_; }

private:
    std::vector<Span> spans_;
    int connection_ = 0;
};

// A PC time (ms since 1970, UTC) as a local date and time with its fixed offset from UTC. The zone is
// asked once per quarter of an hour of times (its offset changes a few times a year at most), so dating
// 10^6 readings does not ask it 10^6 times.
QDateTime LocalDateTimeOf(qint64 pcMs);
