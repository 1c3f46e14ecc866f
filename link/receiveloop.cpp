#include "link/receiveloop.h"

#include "link/devicestate.h"
#include "link/frames.h"
#include "link/instrumenttime.h"
#include "platform/numtext.h"
#include "platform/reentryguard.h"

#include <algorithm>
#include <cstring>

namespace {
void ApplyStatus(DeviceState::InstrumentReport& reported, const TelemetryFrame& frame) {
    reported.StatusFlags1 = frame.StatusFlags1;
    reported.EeFull80 = (frame.StatusFlags1 & StatusBits::EeFull80) != 0;
    reported.EeOverflow = (frame.StatusFlags1 & StatusBits::EeOverflow) != 0;
    reported.EeBufOverflow = (frame.StatusFlags1 & StatusBits::EeBufOverflow) != 0;

    reported.StatusFlags2 = frame.StatusFlags2;
    reported.Div5On = (frame.StatusFlags2 & StatusBits::Div5) != 0;
    reported.Div25On = (frame.StatusFlags2 & StatusBits::Div25) != 0;
    reported.Div125On = (frame.StatusFlags2 & StatusBits::Div125) != 0;
    reported.KeyUOn = (frame.StatusFlags2 & StatusBits::KeyU) != 0;

    reported.DevMode = frame.Mode;
}

// Every frame moves the ring on with the period the live frames last measured.
void AdvancePeriodRing(DeviceState::InstrumentReport& reported) {
    reported.PeriodRingPos = static_cast<std::uint8_t>((reported.PeriodRingPos + 1) % 32);
    reported.PeriodRing[reported.PeriodRingPos] = reported.FramePeriod;
    float sum = 0.0f;
    for (float p : reported.PeriodRing)
        sum += p;
    reported.FramePeriodAvg = sum * 0.03125f;
}

// What every frame carries of the instrument's settings and memory.
void ApplyHeldValues(DeviceState::InstrumentReport& reported, const TelemetryFrame& frame) {
    reported.MeasPeriod = static_cast<std::int64_t>(frame.MeasPeriod);
    reported.UScaleDev = frame.UScale;
    reported.EeRecCount = frame.EeRecCount;
    reported.TEndDev = static_cast<std::int64_t>(frame.TEnd);
    reported.UEndDev = frame.UEnd;
}

// A live frame's clock and reading; the clock wraps at 48 bits.
void ApplyLiveValues(DeviceState::InstrumentReport& reported, const TelemetryFrame& frame) {
    reported.DevTicks = static_cast<std::int64_t>(frame.Ticks);
    if (reported.PrevTicks != 0) {
        std::int64_t d = reported.DevTicks - reported.PrevTicks;
        if (d < 0) d += ClockModulus;
        reported.FramePeriod = static_cast<float>(TicksToSeconds(d));
    }
    reported.PrevTicks = reported.DevTicks;
    reported.AdcU = frame.Adc;
    reported.AdcUShown = reported.AdcU;
}
} // namespace

QString FormatRecordLine(std::int64_t ticks, double volts) {
    return FormatFixed(TicksToDays(ticks), 15, 8) + QLatin1Char(' ') + FormatFixed(volts, 10, 3);
}

ReceiveLoop::ReceiveLoop(LinkHooks hooks) : hooks_(std::move(hooks)) {}

void ReceiveLoop::Tick() {
    const ReentryGuard pass(inPass_);
    if (!pass.Entered()) return;
    SendOwedAnswersIfDue();

    // Each read lands at the start of RxBuffer; bytes that earlier ticks could not examine as a whole
    // frame wait in front of it, so a frame split over two reads is still found.
    const int room = std::min(MaxRead, BufferSize - pending_);
    const int n = hooks_.Read && room > 0 ? hooks_.Read(DevState.Link.RxBuffer.data(), room) : 0;
    if (n > 0) {
        std::memcpy(buffer_ + pending_, DevState.Link.RxBuffer.data(), static_cast<std::size_t>(n));
    }
    const int total = pending_ + (n > 0 ? n : 0);
    if (n < 1 && total < FrameSize) return;

    int i = 0;
    while (i < total && i < ScanLimit) {
        if (i + FrameSize > total) break; // the rest of this frame is still on its way
        const std::uint8_t* frame = buffer_ + i;
        if (!FrameChecksumValid(frame)) {
            ++i;
            continue;
        }
        AcceptFrame(frame);
        i += FrameSize;
    }

    // What the scan did not reach waits for the next tick, in front of the next read.
    const int rest = total - i;
    if (rest > 0 && i > 0) std::memmove(buffer_, buffer_ + i, static_cast<std::size_t>(rest));
    pending_ = rest;
}

void ReceiveLoop::AcceptFrame(const std::uint8_t* bytes) {
    // Decoded into a value first: the record path may run a nested event loop (a modal message), and the
    // buffer must not be read after that.
    const TelemetryFrame frame = DecodeTelemetry(bytes);

    holdAnswer_ = false;
    tookRecord_ = false;
    if (DevState.Link.SeqFloor >= frame.Sequence)
        DevState.Link.SeqFloor = frame.Sequence;
    else if (frame.Type == TelemetryFrameType)
        ApplyTelemetry(frame);

    DevState.Link.LinkAlive = true;
    DevState.Link.SilenceCount = 0;
    if (hooks_.StopReconnect) hooks_.StopReconnect();

    // Every frame is answered once, in order. While a record waits for the results file, its answer and
    // those of the frames after it are held back and go out together at the live pace; the instrument
    // sends the record again only once it has its answer. A record taken sends them at once.
    const bool hold = (holdAnswer_ || (owedAnswers_ > 0 && !tookRecord_)) && hooks_.NowMs && hooks_.WakeIn;
    if (!hold) {
        SendOwedAnswers();
        SendAnswer();
        return;
    }
    if (owedAnswers_ == 0) {
        owedSinceMs_ = hooks_.NowMs();
        hooks_.WakeIn(WaitingAnswerPaceMs);
    }
    ++owedAnswers_;
}

void ReceiveLoop::SendAnswer() {
    std::uint8_t answer[FrameSize];
    BuildCommandFrame(hooks_.ManualLevel ? hooks_.ManualLevel() : false, answer);
    if (hooks_.Write) hooks_.Write(answer, FrameSize);
}

void ReceiveLoop::SendOwedAnswers() {
    for (; owedAnswers_ > 0; --owedAnswers_)
        SendAnswer();
}

void ReceiveLoop::SendOwedAnswersIfDue() {
    if (owedAnswers_ == 0 || !hooks_.NowMs) return;
    const qint64 waited = hooks_.NowMs() - owedSinceMs_;
    if (waited >= WaitingAnswerPaceMs)
        SendOwedAnswers();
    else if (hooks_.WakeIn)
        hooks_.WakeIn(int(WaitingAnswerPaceMs - waited));
}

void ReceiveLoop::TakeRecord(std::uint16_t index, std::int64_t ticks, std::uint16_t reading) {
    DeviceState& s = DevState;
    // A repeat is a record sent again (its answer was lost or late): the same index, time stamp and
    // reading as one taken since a frame without a record last reported an empty memory. It is
    // acknowledged again and not written again. An instrument that numbers anew after its restart reuses an
    // index for another reading, and that one is new; so is a new run's first record equal to the last one of
    // the run before.
    if (taken_.empty()) taken_.resize(std::size_t{1} << 16);
    TakenRecord& earlier = taken_[index];
    if (earlier.Generation == takenGeneration_ && earlier.Ticks == ticks && earlier.Reading == reading) {
        s.Link.RecIndex = index;
        tookRecord_ = true;
        return;
    }
    const QString line = FormatRecordLine(ticks, AdcToVolts(reading));
    RecordOutcome outcome = RecordOutcome::Stored;
    if (!s.Link.LastRecordTaken && !s.Link.LastStoredLine.isEmpty() && line == s.Link.LastStoredLine)
        outcome = RecordOutcome::AlreadyStored;
    else if (hooks_.NewRecordLine)
        outcome = hooks_.NewRecordLine(line);
    // Only a record on disk is acknowledged: until then the answers echo the index taken before.
    if (outcome == RecordOutcome::NotStored) {
        holdAnswer_ = true;
        return;
    }
    s.Link.RecIndex = index;
    s.Link.LastRecordTaken = true;
    tookRecord_ = true;
    earlier = {takenGeneration_, ticks, reading};
    takenSinceEmpty_ = true;
    if (outcome == RecordOutcome::Stored && hooks_.RecordStored) hooks_.RecordStored(index, ticks, reading);
}

void ReceiveLoop::ApplyTelemetry(const TelemetryFrame& frame) {
    DeviceState::InstrumentReport& reported = DevState.Telemetry;
    ApplyStatus(reported, frame);
    AdvancePeriodRing(reported);
    ApplyHeldValues(reported, frame);
    // The record path runs here: it converts the reading by the dividers and coefficients just taken,
    // and what it shows (the clock, the reading) is still the last live frame's.
    if (frame.RecordIndex == 0) {
        ApplyLiveValues(reported, frame);
        if (hooks_.LiveClock) hooks_.LiveClock(reported.DevTicks);
    } else {
        TakeRecord(frame.RecordIndex, static_cast<std::int64_t>(frame.Ticks), frame.Adc);
    }

    reported.TestRunning = reported.DevMode == 2 || reported.DevMode == 3;
    reported.UShown = static_cast<float>(AdcToVolts(static_cast<std::uint16_t>(reported.AdcUShown)));
    if (hooks_.ShowDevTicks) hooks_.ShowDevTicks(FormatInt(reported.DevTicks));
    if (reported.EeRecCount == 0) {
        reported.EeRecCountMax = 0;
        // A record frame counts the records left besides the one it carries: its 0 says that record is
        // the last, not that the memory is empty. Until it is acknowledged it can come again.
        if (frame.RecordIndex == 0) InstrumentHoldsNone();
    }
    if (reported.EeRecCount > reported.EeRecCountMax) reported.EeRecCountMax = reported.EeRecCount;
    DeviceState::StationFiles& files = DevState.Files;
    if (reported.TestRunning) files.FileArmed = false;
    // Out of a test, with nothing left to upload and no finished test to report, later records no
    // longer belong to the previous results file.
    if (reported.EeRecCount == 0 && !reported.TestRunning && !files.FileArmed && reported.DevMode != 5)
        files.SelfRezFileName.clear();
}

void ReceiveLoop::InstrumentHoldsNone() {
    DevState.Link.RecordWaitReason = RecordWait::None;
    // Nothing taken before can come again: the instrument holds nothing.
    if (takenSinceEmpty_) {
        ++takenGeneration_;
        takenSinceEmpty_ = false;
    }
    DevState.Link.LastStoredLine.clear();
}
