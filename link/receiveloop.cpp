#include "receiveloop.h"

#include "devicestate.h"
#include "frames.h"
#include "numtext.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::int64_t TwoPow48 = std::int64_t{1} << 48;
constexpr double TickSeconds = 0.000064;
constexpr double SecondsPerDay = 86400.0;

// Clears the pass flag however the pass ends.
struct PassGuard {
    bool& flag;
    explicit PassGuard(bool& f) : flag(f) { flag = true; }
    ~PassGuard() { flag = false; }
};
} // namespace

QString FormatRecordLine(std::int64_t ticks, double volts) {
    const double days = static_cast<double>(ticks) * TickSeconds / SecondsPerDay;
    return FormatFixed(days, 15, 8) + QLatin1Char(' ') + FormatFixed(volts, 10, 3);
}

ReceiveLoop::ReceiveLoop(LinkHooks hooks) : hooks_(std::move(hooks)) {}

void ReceiveLoop::Tick() {
    if (inPass_) return;
    PassGuard guard(inPass_);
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

void ReceiveLoop::AcceptFrame(const std::uint8_t* frame) {
    // The frame is copied first: the record path may run a nested event loop (a modal message), and the
    // buffer must not be read after that.
    std::uint8_t copy[FrameSize];
    std::memcpy(copy, frame, FrameSize);

    holdAnswer_ = false;
    tookRecord_ = false;
    const auto sequence = static_cast<std::uint16_t>(ReadBigEndian(&copy[60], 2));
    if (DevState.Link.SeqFloor >= sequence)
        DevState.Link.SeqFloor = sequence;
    else if (copy[0] == TelemetryFrameType)
        DecodeFrame(copy);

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
    // reading as one taken since the instrument last held none. It is acknowledged again and not written
    // again. An instrument that numbers anew after its restart reuses an index for another reading, and
    // that one is new; so is a new run's first record equal to the last one of the run before.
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

void ReceiveLoop::DecodeFrame(const std::uint8_t* b) {
    DeviceState& s = DevState;

    s.Telemetry.StatusFlags1 = b[1];
    s.Telemetry.EeFull80 = (b[1] & StatusBits::EeFull80) != 0;
    s.Telemetry.EeOverflow = (b[1] & StatusBits::EeOverflow) != 0;
    s.Telemetry.EeBufOverflow = (b[1] & StatusBits::EeBufOverflow) != 0;

    s.Telemetry.StatusFlags2 = b[2];
    s.Telemetry.Div5On = (b[2] & StatusBits::Div5) != 0;
    s.Telemetry.Div25On = (b[2] & StatusBits::Div25) != 0;
    s.Telemetry.Div125On = (b[2] & StatusBits::Div125) != 0;
    s.Telemetry.KeyUOn = (b[2] & StatusBits::KeyU) != 0;

    s.Telemetry.DevMode = b[3];

    s.Telemetry.PeriodRingPos = static_cast<std::uint8_t>((s.Telemetry.PeriodRingPos + 1) % 32);
    s.Telemetry.PeriodRing[s.Telemetry.PeriodRingPos] = s.Telemetry.FramePeriod;
    float sum = 0.0f;
    for (float p : s.Telemetry.PeriodRing)
        sum += p;
    s.Telemetry.FramePeriodAvg = sum * 0.03125f;

    s.Telemetry.MeasPeriod = static_cast<std::int64_t>(ReadBigEndian(&b[10], 4));
    for (int k = 0; k < 4; ++k)
        s.Telemetry.UScaleDev[k] = ReadFloatBigEndian(&b[16 + 4 * k]);
    s.Telemetry.EeRecCount = static_cast<std::uint16_t>(ReadBigEndian(&b[48], 2));
    s.Telemetry.TEndDev = static_cast<std::int64_t>(ReadBigEndian(&b[50], 6));
    s.Telemetry.UEndDev = static_cast<std::uint16_t>(ReadBigEndian(&b[56], 2));

    const auto record = static_cast<std::uint16_t>(ReadBigEndian(&b[58], 2));
    if (record == 0) {
        s.Telemetry.DevTicks = static_cast<std::int64_t>(ReadBigEndian(&b[4], 6));
        if (s.Telemetry.PrevTicks != 0) {
            std::int64_t d = s.Telemetry.DevTicks - s.Telemetry.PrevTicks;
            if (d < 0) d += TwoPow48;
            s.Telemetry.FramePeriod = static_cast<float>(static_cast<double>(d) * TickSeconds);
        }
        s.Telemetry.PrevTicks = s.Telemetry.DevTicks;
        s.Telemetry.AdcU = static_cast<std::uint16_t>(ReadBigEndian(&b[14], 2));
        s.Telemetry.AdcUShown = s.Telemetry.AdcU;
        if (hooks_.LiveClock) hooks_.LiveClock(s.Telemetry.DevTicks);
    } else {
        TakeRecord(record, static_cast<std::int64_t>(ReadBigEndian(&b[4], 6)),
                   static_cast<std::uint16_t>(ReadBigEndian(&b[14], 2)));
    }

    s.Telemetry.TestRunning = s.Telemetry.DevMode == 2 || s.Telemetry.DevMode == 3;
    s.Telemetry.UShown = static_cast<float>(AdcToVolts(static_cast<std::uint16_t>(s.Telemetry.AdcUShown)));
    if (hooks_.ShowDevTicks) hooks_.ShowDevTicks(FormatInt(s.Telemetry.DevTicks));
    if (s.Telemetry.EeRecCount == 0) {
        s.Telemetry.EeRecCountMax = 0;
        s.Link.RecordWaitReason = RecordWait::None;
        // Nothing taken before can come again: the instrument holds nothing.
        if (takenSinceEmpty_) {
            ++takenGeneration_;
            takenSinceEmpty_ = false;
        }
        s.Link.LastStoredLine.clear();
    }
    if (s.Telemetry.EeRecCount > s.Telemetry.EeRecCountMax)
        s.Telemetry.EeRecCountMax = s.Telemetry.EeRecCount;
    if (s.Telemetry.TestRunning) s.Files.FileArmed = false;
    // Out of a test, with nothing left to upload and no finished test to report, later records no
    // longer belong to the previous results file.
    if (s.Telemetry.EeRecCount == 0 && !s.Telemetry.TestRunning && !s.Files.FileArmed &&
        s.Telemetry.DevMode != 5)
        s.Files.SelfRezFileName.clear();
}
