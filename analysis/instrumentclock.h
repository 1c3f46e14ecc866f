#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <vector>

// The calendar time of instrument clock values. The instrument's clock counts ticks of 64 us from its
// power-on and knows no date; the station sees it in every live frame and knows the date. A line through
// the two clocks (the PC time at the instrument's zero and the rate of the instrument's clock against the
// PC's) dates every reading: the PC time at which the instrument's clock read the reading's time.
//
// The line is kept per span of an unbroken clock. A span's first frame starts it; its rate is taken once
// the span has been watched for RateWatchMs: a rate within RealTimeRateTolerance of 1 is a clock at real
// speed, further off the clock runs accelerated or slowed (a simulator). Until then the span dates
// nothing: a reading is better left without a date than given a wrong one.
//
// At real speed the line's offset follows the frames: a frame travels and waits a little before the
// station reads it, never the other way, so the offset is the smallest seen, allowed to rise by at most
// 0.1 ms a second (100 ppm): that follows a clock that drifts (a crystal drifts some 50 ppm) and ignores
// a frame held up behind a busy moment of the station. At another rate the line goes through the least
// delayed frame of the span's start and the least delayed one of a later stretch, taken again each time
// the span has doubled, so that the rate grows more exact as the span lasts.
//
// An instrument clock that steps back (a restart or a wrap) or a frame more than the tolerance off the
// span's line (a clock set, or the PC's clock changed) starts a new span. The tolerance is PC time: at a
// rate r, a step of the instrument's clock shorter than r times the tolerance is not seen.
class InstrumentClock {
public:
    static constexpr qint64 JumpToleranceMs = 10'000;
    static constexpr qint64 RateWatchMs = 2'000;
    static constexpr double RealTimeRateTolerance = 0.01;
    // Long-lived stations with a link that comes and goes keep the newest spans only.
    static constexpr std::size_t MaxSpans = 1024;

    struct Span {
        int Connection = 0;   // the connection it began in
        qint64 FirstPcMs = 0; // PC time (ms since 1970, UTC) of its first and last live frames
        qint64 LastPcMs = 0;
        std::int64_t FirstTicks = 0;
        std::int64_t LastTicks = 0;
        double OffsetMs = 0;    // PC time at the instrument's zero, along the span's line
        double Rate = 1;        // instrument time per PC time: exactly 1 for a clock at real speed
        bool RateKnown = false; // watched long enough to tell; until then it dates nothing
        double PcMsOf(double instrumentMs) const { return OffsetMs + instrumentMs / Rate; }
        double InstrumentMsOf(double pcMs) const { return (pcMs - OffsetMs) * Rate; }
    };

    // A link (re)opened: the frames that follow come from a connection of their own.
    void NewConnection();
    // A live frame's clock, read at `pcMs`.
    void Observe(std::int64_t ticks, qint64 pcMs);

    // PC time (ms since 1970, UTC) of an instrument time in days, by the newest span that can have
    // produced it: from the time the span before it was last seen (the clock's step lies somewhere
    // after that; 0 for the first span) to the time the next one began (`nowMs` for the newest).
    // None when no span can. Before the first span this relies on the instrument's clock having run
    // unbroken at the span's rate, as nothing else tells.
    std::optional<qint64> PcTimeOf(double instrumentDays, qint64 nowMs) const;

    // PC time of an instrument time still to come (a test's end, a projection): by the newest span, for
    // times from its last frame on, once its rate is known. None before that or without any span.
    std::optional<qint64> ForecastPcTimeOf(double instrumentDays) const;

    const std::vector<Span>& Spans() const { return spans_; }
    int Connection() const { return connection_; }

private:
    struct Frame {
        std::int64_t Ticks = 0;
        qint64 PcMs = 0;
    };
    void StartSpan(std::int64_t ticks, qint64 pcMs);
    void Watch(std::int64_t ticks, qint64 pcMs);
    void TakeRate();
    bool Follows(std::int64_t ticks, qint64 pcMs);

    std::vector<Span> spans_;
    int connection_ = 0;
    // The newest span's frames while its rate is not known, one each 20 ms at most.
    std::vector<Frame> watched_;
    // The newest span's line at a rate other than 1: the frame it goes through, the least delayed frame
    // since it was last drawn, and the PC time at which it is drawn again.
    Frame anchor_;
    std::optional<Frame> lowest_;
    qint64 redrawAtMs_ = 0;
};

// A PC time (ms since 1970, UTC) as a local date and time with its fixed offset from UTC. The zone is
// asked once per quarter of an hour of times (its offset changes a few times a year at most), so dating
// 10^6 readings does not ask it 10^6 times.
QDateTime LocalDateTimeOf(qint64 pcMs);
