/*
 * Plays a discharge test on integer tick counts: a small state machine (idle, running, finished)
 * whose time moves only in AdvanceTo. Due measurements go from Measure through ReadingAt and
 * StoreRecord into a first-in, first-out queue, and ApplyCommand removes them from its front as
 * the station acknowledges them, then applies the frame's requests at the current time. The frame
 * builders read the same state but also change it, by marking records as sent and by using up the
 * mode 3 display. Live frames and measurements draw from one noise generator, so with noise on the
 * order of calls affects the readings. Events pile up until TakeEvents collects them.
 */
#include "sim/instrument.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Divider d belongs to coefficient d + 1, because coefficient 0 is the input without a divider.
const char* const DividerNames[3] = {"1:5", "1:25", "1:125"};
const char* const CoefficientNames[4] = {"no divider", "1:5", "1:25", "1:125"};

bool ManualLevel(const CommandFrame& c) {
    // The level travels three times; only all three together count, so a stray bit cannot unlock manual
    // control of the key and dividers.
    return (c.Byte1 & CommandBits::Manual1High) && (c.Byte1 & CommandBits::Manual1Low) &&
           (c.Byte3 & CommandBits::Manual3);
}

// Tells what the frame asks for, not what comes of it: key and coefficient requests are listed
// even when the manual level is missing and they will have no effect. The text is empty when no
// request bit is set.
QString DescribeRequests(const CommandFrame& c) {
    QStringList parts;
    if (c.Byte3 & CommandBits::Start)
        parts << QStringLiteral("start (end time %1 ticks, end voltage %2)").arg(c.TEnd).arg(c.UEnd);
    if (c.Byte3 & CommandBits::Stop) parts << QStringLiteral("stop");
    if (c.Byte3 & CommandBits::KeyOn) parts << QStringLiteral("key on");
    if (c.Byte3 & CommandBits::KeyOff) parts << QStringLiteral("key off");
    const std::uint8_t onBits[3] = {CommandBits::Div5On, CommandBits::Div25On, CommandBits::Div125On};
    const std::uint8_t offBits[3] = {CommandBits::Div5Off, CommandBits::Div25Off, CommandBits::Div125Off};
    for (int d = 0; d < 3; ++d) {
        if (c.Byte1 & onBits[d]) parts << QStringLiteral("divider %1 on").arg(QLatin1String(DividerNames[d]));
        if (c.Byte1 & offBits[d])
            parts << QStringLiteral("divider %1 off").arg(QLatin1String(DividerNames[d]));
    }
    // The four store bits lie side by side, from StoreUScale for coefficient 0 downwards, so
    // coefficient 2 is tested with StoreUScale >> 2.
    for (int k = 0; k < 4; ++k)
        if (c.Byte2 & (CommandBits::StoreUScale >> k))
            parts << QStringLiteral("store coefficient %1 = %2")
                         .arg(QLatin1String(CoefficientNames[k]))
                         .arg(c.UScale[k]);
    return parts.join(QStringLiteral(", "));
}

// Turns volts into the 16-bit reading and clamps at both ends. With the coefficient 625, 2.2 V
// gives 1375, while 200 V would give 125000 and is held at 65535; negative voltages give 0.
std::uint16_t ToReading(double volts, float coefficient) {
    // Written as a negated comparison so that NaN, which fails every ordered comparison, is caught
    // too.
    if (!(coefficient > 0.0f) || !std::isfinite(coefficient)) return 0;
    const double adc = std::round(volts * double(coefficient));
    if (!(adc > 0.0)) return 0;
    return adc >= 65535.0 ? 65535 : static_cast<std::uint16_t>(adc);
}

} // namespace

// Preloaded records go straight into the queue, past StoreRecord, so they raise no events and are
// not checked against the capacity; the caller must keep Preload within it. They count as stored
// and use up indices, so the first real record continues their numbering.
Instrument::Instrument(const Config& config)
    : config_(config), noise_(config.Seed), clockValueAtOrigin_(config.ClockStart % ClockModulus),
      keyClosed_(config.KeyClosed) {
    // An earlier test's records, one per measurement period from clock 0, on the object's curve.
    for (int k = 0; k < config_.Preload; ++k) {
        const double seconds = double(k) * double(config_.MeasPeriodTicks) / double(TicksPerSecond);
        double volts = config_.VInf + (config_.V0 - config_.VInf) * std::exp(-seconds / config_.TauSeconds);
        if (config_.NoiseVolts > 0.0)
            volts += std::normal_distribution<double>(0.0, config_.NoiseVolts)(noise_);
        // Only the stored clock value wraps. The voltage is worked out from k itself, so the curve
        // keeps its shape across a wrap.
        const std::uint64_t ticks = (std::uint64_t(k) * config_.MeasPeriodTicks) % ClockModulus;
        eeprom_.push_back({nextIndex_, ticks, ToReading(volts, uScale_[0]), false});
        // Index 0 is skipped on wrapping, because a live frame carries 0 to say that it holds no
        // record.
        nextIndex_ = nextIndex_ == 65535 ? 1 : nextIndex_ + 1;
        ++stored_;
    }
    // Taken over without an event, so the starting mode is not announced as a change.
    reportedMode_ = Mode();
}

void Instrument::Emit(EventKind kind, const QString& text) {
    events_.push_back({kind, text});
}

// The swap leaves the list empty, so an event is handed out once.
std::vector<Instrument::Event> Instrument::TakeEvents() {
    std::vector<Event> taken;
    taken.swap(events_);
    return taken;
}

// A running or finished test hides the manual level, and the manual level hides initialisation.
// Mode 3 does not come from here: LiveFrame puts it in for one frame.
std::uint8_t Instrument::Mode() const {
    switch (phase_) {
    case Phase::Running:
        return 2;
    case Phase::Finished:
        return 5;
    case Phase::Idle:
        break;
    }
    if (manual_) return 4;
    return initialised_ ? 1 : 0;
}

// Compares only with the mode last reported, so changes between two calls merge. A frame with both
// start and stop goes from idle to running and back, and gives no mode event if the manual level
// stays as it was.
void Instrument::NoteModeChange() {
    const std::uint8_t mode = Mode();
    if (mode != reportedMode_)
        Emit(EventKind::ModeChanged, QStringLiteral("mode %1 -> %2").arg(reportedMode_).arg(mode));
    reportedMode_ = mode;
}

std::uint64_t Instrument::ClockAt(std::int64_t elapsedTicks) const {
    const std::int64_t value = clockValueAtOrigin_ + (elapsedTicks - clockOrigin_);
    // The remainder of a negative number is negative in C++, so the modulus is added and the
    // remainder taken again: -5 becomes the modulus minus 5 and not a huge unsigned value.
    return std::uint64_t(((value % ClockModulus) + ClockModulus) % ClockModulus);
}

std::uint64_t Instrument::Clock() const {
    return ClockAt(now_);
}

// Moves the clock's origin and leaves now_ alone. After a restart at elapsed time 1000, the clock
// reads 500 at elapsed time 1500.
void Instrument::RestartClock() {
    clockValueAtOrigin_ = 0;
    clockOrigin_ = now_;
}

// The object stays at V0 until the first start. After that the curve runs on through a finish or a
// stop, and only another start takes it back to V0. With the default 2.2 V, 1.2 V and 3600 s, it
// stands at about 1.57 V after an hour.
double Instrument::ObjectVolts(std::int64_t elapsedTicks) const {
    if (!everStarted_) return config_.V0;
    const double seconds = double(elapsedTicks - testStart_) / double(TicksPerSecond);
    return config_.VInf + (config_.V0 - config_.VInf) * std::exp(-seconds / config_.TauSeconds);
}

// Gives the slot in uScale_. Several dividers may be on at once; the first in the list wins, so
// 1:5 together with 1:125 gives 1.
int Instrument::DividerInUse() const {
    for (int d = 0; d < 3; ++d)
        if (dividers_[d]) return d + 1;
    return 0;
}

// With the key open this returns before drawing noise, so such readings do not move the random
// sequence on.
std::uint16_t Instrument::ReadingAt(std::int64_t elapsedTicks) {
    if (!keyClosed_) return 0;
    double volts = ObjectVolts(elapsedTicks);
    if (config_.NoiseVolts > 0.0) volts += std::normal_distribution<double>(0.0, config_.NoiseVolts)(noise_);
    return ToReading(volts, uScale_[DividerInUse()]);
}

std::uint8_t Instrument::StatusFlags1() const {
    std::uint8_t flags = 0;
    // Follows the present queue: 417 records raise it and acknowledging one clears it. The two
    // overflow flags below stay up until a start is accepted from idle.
    if (int(eeprom_.size()) > EeFull80Threshold) flags |= StatusBits::EeFull80;
    if (overflow_) flags |= StatusBits::EeOverflow;
    if (bufferOverflow_) flags |= StatusBits::EeBufOverflow;
    return flags;
}

std::uint8_t Instrument::StatusFlags2() const {
    std::uint8_t flags = 0;
    if (dividers_[0]) flags |= StatusBits::Div5;
    if (dividers_[1]) flags |= StatusBits::Div25;
    if (dividers_[2]) flags |= StatusBits::Div125;
    if (keyClosed_) flags |= StatusBits::KeyU;
    return flags;
}

// Right after a start this is the current time itself, since the first measurement is due at once.
std::int64_t Instrument::NextEventTicks() const {
    if (phase_ != Phase::Running) return -1;
    return std::min(nextMeasurement_, testEnd_);
}

// Handles one due moment per turn, so a long jump yields the same records as many short steps.
// With a start at 0, a period of 100 and an end at 250, readings are taken at 0, 100, 200 and 250.
void Instrument::AdvanceTo(std::int64_t elapsedTicks) {
    elapsedTicks = std::max(elapsedTicks, now_);
    while (phase_ == Phase::Running) {
        const std::int64_t due = std::min(nextMeasurement_, testEnd_);
        if (due > elapsedTicks) break;
        now_ = due;
        // A measurement due exactly at the end time is taken here first; the next turn then sees
        // it in lastMeasurement_ and finishes without a second reading.
        if (nextMeasurement_ <= testEnd_) {
            const std::int64_t at = nextMeasurement_;
            // The period must be at least 1 tick, or this loop would stay at the same moment.
            nextMeasurement_ += config_.MeasPeriodTicks;
            Measure(at);
            continue;
        }
        // The end time falls between two measurements: its reading closes the record of the test.
        if (lastMeasurement_ != testEnd_) Measure(testEnd_);
        // The closing reading may already have ended the test by its voltage; the check keeps the
        // finish from being reported twice.
        if (phase_ == Phase::Running) FinishTest(QStringLiteral("end time reached"));
    }
    now_ = elapsedTicks;
    NoteModeChange();
}

void Instrument::EndInitialisation() {
    initialised_ = true;
    NoteModeChange();
}

// The record is stored before the end voltage is compared, so the reading that ends a test is kept
// when there is room. An open key reads 0, which is never above uEnd_, so it ends a test at its
// next measurement.
void Instrument::Measure(std::int64_t at) {
    lastMeasurement_ = at;
    const std::uint16_t adc = ReadingAt(at);
    measuringShown_ = true;
    Emit(EventKind::Measured, QString());
    StoreRecord(ClockAt(at), adc);
    if (adc <= uEnd_ && phase_ == Phase::Running)
        FinishTest(QStringLiteral("reading %1 at or below the end voltage %2").arg(adc).arg(uEnd_));
}

// When full, the new reading is lost and the old ones stay. No index is used up, so the numbers of
// the stored records keep running without a gap.
void Instrument::StoreRecord(std::uint64_t ticks, std::uint16_t adc) {
    if (int(eeprom_.size()) >= config_.EepromCapacity) {
        overflow_ = true;
        Emit(EventKind::RecordDropped, QStringLiteral("EEPROM full (%1 records): reading %2 at %3 dropped")
                                           .arg(eeprom_.size())
                                           .arg(adc)
                                           .arg(ticks));
        return;
    }
    // The order of the conditions matters: the counter moves only when a record is already waiting
    // and the fault is on. With a limit of 1, the first record into an empty queue does not count
    // and the second raises the alarm.
    if (!eeprom_.empty() && config_.BufferOverflowAfter > 0 &&
        ++storedWhilePending_ >= config_.BufferOverflowAfter)
        bufferOverflow_ = true;
    eeprom_.push_back({nextIndex_, ticks, adc, false});
    Emit(EventKind::RecordStored, QStringLiteral("record %1 stored: time %2 ticks, reading %3 (%4 held)")
                                      .arg(nextIndex_)
                                      .arg(ticks)
                                      .arg(adc)
                                      .arg(eeprom_.size()));
    nextIndex_ = nextIndex_ == 65535 ? 1 : nextIndex_ + 1;
    ++stored_;
}

// Sets the phase only. The mode event follows when AdvanceTo has caught up, and the end time and
// voltage stay for the frames to show.
void Instrument::FinishTest(const QString& why) {
    phase_ = Phase::Finished;
    Emit(EventKind::Request, QStringLiteral("test finished: %1").arg(why));
}

// Records leave strictly from the front: with 1, 2 and 3 all sent, an acknowledgement of 2 does
// nothing while 1 is still held.
void Instrument::Acknowledge(std::uint16_t index) {
    // Only the record on its way can be acknowledged; the station keeps echoing the last index it took
    // until the next one arrives, and that echo must not remove anything.
    if (eeprom_.empty() || !eeprom_.front().Sent || eeprom_.front().Index != index) return;
    eeprom_.pop_front();
    ++acknowledged_;
    Emit(EventKind::RecordAcknowledged,
         QStringLiteral("record %1 acknowledged (%2 left)").arg(index).arg(eeprom_.size()));
    // Starts the count afresh, but an alarm already raised stays up.
    if (eeprom_.empty()) storedWhilePending_ = 0;
}

void Instrument::ApplyDividerRequests(std::uint8_t byte1) {
    const std::uint8_t onBits[3] = {CommandBits::Div5On, CommandBits::Div25On, CommandBits::Div125On};
    const std::uint8_t offBits[3] = {CommandBits::Div5Off, CommandBits::Div25Off, CommandBits::Div125Off};
    for (int d = 0; d < 3; ++d) {
        // Both bits at once (a start and a stop in one frame): off wins, the safe state of an input.
        if (byte1 & offBits[d])
            dividers_[d] = false;
        else if (byte1 & onBits[d])
            dividers_[d] = true;
    }
}

// As with the dividers, off beats on for the key. Dividers may already have been set by a start or
// stop in the same frame; the same bits give the same state again.
void Instrument::ApplyManualRequests(const CommandFrame& c) {
    if (c.Byte3 & CommandBits::KeyOff)
        keyClosed_ = false;
    else if (c.Byte3 & CommandBits::KeyOn)
        keyClosed_ = true;
    ApplyDividerRequests(c.Byte1);
    for (int k = 0; k < 4; ++k) {
        if (!(c.Byte2 & (CommandBits::StoreUScale >> k))) continue;
        const float value = c.UScale[k];
        // A coefficient that is not a positive number would make every reading meaningless.
        if (std::isfinite(value) && value > 0.0f) {
            uScale_[k] = value;
        } else {
            Emit(EventKind::Request, QStringLiteral("coefficient %1 not stored: %2 is not a positive number")
                                         .arg(QLatin1String(CoefficientNames[k]))
                                         .arg(value));
        }
    }
}

// The order of steps decides what a mixed frame does. Acknowledging comes first and works in any
// phase. Stop comes after start, so a frame with both, taken in idle, stores the new task and
// clears the alarms but ends idle without a measurement.
void Instrument::ApplyCommand(const CommandFrame& c) {
    Acknowledge(c.RecordIndex);

    const bool manual = ManualLevel(c);
    if (manual != manual_)
        Emit(EventKind::Request,
             manual ? QStringLiteral("manual level set") : QStringLiteral("manual level cleared"));
    // The level is taken afresh from each frame, so one frame without all three bits ends manual
    // control.
    manual_ = manual;

    const QString requests = DescribeRequests(c);
    if (!requests.isEmpty()) Emit(EventKind::Request, QStringLiteral("requests: %1").arg(requests));

    if (c.Byte3 & CommandBits::Start) {
        switch (phase_) {
        case Phase::Running:
            Emit(EventKind::Request, QStringLiteral("start ignored: a test is running"));
            break;
        case Phase::Finished:
            // A finished test is acknowledged by the next start or stop; a new test needs another start.
            phase_ = Phase::Idle;
            ApplyDividerRequests(c.Byte1);
            break;
        case Phase::Idle:
            tEnd_ = c.TEnd % std::uint64_t(ClockModulus);
            uEnd_ = c.UEnd;
            ApplyDividerRequests(c.Byte1);
            phase_ = Phase::Running;
            everStarted_ = true;
            testStart_ = now_;
            // The first measurement falls on the start itself and is taken by the next AdvanceTo,
            // even one to the same time. An end time of 0 therefore gives a single reading and
            // then the finish.
            nextMeasurement_ = now_;
            testEnd_ = now_ + std::int64_t(tEnd_);
            // No end time can be -1, so the closing reading is not mistaken for one already taken.
            lastMeasurement_ = -1;
            overflow_ = false;
            bufferOverflow_ = false;
            storedWhilePending_ = 0;
            break;
        }
    }
    if (c.Byte3 & CommandBits::Stop) {
        phase_ = Phase::Idle;
        measuringShown_ = false;
        ApplyDividerRequests(c.Byte1);
    }
    // Not tied to a phase: with the level set, the key and the coefficients can be changed during
    // a test.
    if (manual) ApplyManualRequests(c);
    NoteModeChange();
}

TelemetryFrame Instrument::CommonFields() {
    TelemetryFrame f;
    f.StatusFlags1 = StatusFlags1();
    f.StatusFlags2 = StatusFlags2();
    f.Mode = Mode();
    f.MeasPeriod = config_.MeasPeriodTicks;
    f.UScale = uScale_;
    f.EeRecCount = static_cast<std::uint16_t>(eeprom_.size());
    f.TEnd = tEnd_;
    f.UEnd = uEnd_;
    return f;
}

// Not a plain read: it uses up the mode 3 display, so one measurement shows in one live frame, and
// it takes a fresh reading that may draw noise.
TelemetryFrame Instrument::LiveFrame() {
    TelemetryFrame f = CommonFields();
    if (measuringShown_) f.Mode = 3;
    measuringShown_ = false;
    f.Ticks = Clock();
    f.Adc = ReadingAt(now_);
    f.RecordIndex = 0;
    return f;
}

// Time and reading come from the record, while mode, flags and count are those of now. A position
// past the end makes at() throw, so check HasRecords before asking for the oldest.
TelemetryFrame Instrument::RecordFrameAt(std::size_t position) {
    TelemetryFrame f = CommonFields();
    Record& record = eeprom_.at(position);
    // Set through the reference in the queue, because Acknowledge ignores a record that is not
    // marked.
    record.Sent = true;
    f.Ticks = record.Ticks;
    f.Adc = record.Adc;
    f.RecordIndex = record.Index;
    return f;
}
