#pragma once

#include "link/frames.h"
#include "link/instrumenttime.h"

#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

// The instrument's inner working, without any network or clock of its own: the caller says what
// instrument time it is (ticks of 64 us since power-on, never wrapping) and hands in command frames.
// So the model is deterministic and tests drive it tick by tick.
class Instrument {
public:
    struct Config {
        std::int64_t ClockStart = 0;
        std::uint32_t MeasPeriodTicks = 60 * TicksPerSecond;
        int EepromCapacity = 1040;
        int Preload = 0;
        bool KeyClosed = true;
        double V0 = 2.2;
        double VInf = 1.2;
        double TauSeconds = 3600.0;
        double NoiseVolts = 0.0;
        std::uint64_t Seed = 1;
        // Fault: the Nth record stored into a non-empty EEPROM, counting from the moment it was last
        // empty, raises the buffer overflow alarm (status-1 bit 5); 0 never raises it.
        int BufferOverflowAfter = 0;
    };

    struct Record {
        std::uint16_t Index = 0;
        std::uint64_t Ticks = 0; // clock value when it was measured
        std::uint16_t Adc = 0;
        bool Sent = false;
    };

    enum class EventKind { ModeChanged, Measured, RecordStored, RecordDropped, RecordAcknowledged, Request };
    struct Event {
        EventKind Kind;
        QString Text;
    };

    // More than 80 % of 520 records raises status-1 bit 7, whatever the capacity.
    static constexpr int EeFull80Threshold = 416;

    explicit Instrument(const Config& config);

    // Processes the measurements and test ends due up to `elapsedTicks` (instrument time since power-on), in
    // time order. Time never goes back; an earlier value is taken as the current time.
    void AdvanceTo(std::int64_t elapsedTicks);
    void EndInitialisation();
    // Takes a command frame at the current time. Call AdvanceTo first.
    void ApplyCommand(const CommandFrame& command);
    // The clock fault: the clock reads 0 from now on and counts up again; test timing is unaffected.
    void RestartClock();

    // Frame contents without the sequence number. A record frame carries the oldest record not yet
    // acknowledged and marks it as sent; there is none while the EEPROM is empty.
    TelemetryFrame LiveFrame();
    bool HasRecords() const { return !eeprom_.empty(); }
    TelemetryFrame RecordFrame() { return RecordFrameAt(0); }
    // The record frame of the record held at `position` from the oldest (0), marked as sent; records
    // are acknowledged oldest first, so frames of several may be on their way at once.
    TelemetryFrame RecordFrameAt(std::size_t position);

    // Instrument time of the next measurement or test end, or -1 when none is due.
    std::int64_t NextEventTicks() const;
    std::vector<Event> TakeEvents();

    std::uint8_t Mode() const;
    std::uint64_t Clock() const;
    std::int64_t Elapsed() const { return now_; }
    std::uint8_t StatusFlags1() const;
    std::uint8_t StatusFlags2() const;
    const std::deque<Record>& Eeprom() const { return eeprom_; }
    bool KeyClosed() const { return keyClosed_; }
    std::uint64_t TaskTEnd() const { return tEnd_; }
    std::uint16_t TaskUEnd() const { return uEnd_; }
    // The object's voltage, without noise, at an instrument time.
    double ObjectVolts(std::int64_t elapsedTicks) const;

    std::uint64_t RecordsStored() const { return stored_; }
    std::uint64_t RecordsAcknowledged() const { return acknowledged_; }

private:
    enum class Phase { Idle, Running, Finished };

    std::uint64_t ClockAt(std::int64_t elapsedTicks) const;
    std::uint16_t ReadingAt(std::int64_t elapsedTicks);
    int DividerInUse() const;
    void Measure(std::int64_t at);
    void StoreRecord(std::uint64_t ticks, std::uint16_t adc);
    void FinishTest(const QString& why);
    void ApplyDividerRequests(std::uint8_t byte1);
    void ApplyManualRequests(const CommandFrame& command);
    void Acknowledge(std::uint16_t index);
    void NoteModeChange();
    void Emit(EventKind kind, const QString& text);
    TelemetryFrame CommonFields();

    Config config_;
    std::mt19937_64 noise_;
    std::int64_t now_ = 0;

    std::int64_t clockValueAtOrigin_;
    std::int64_t clockOrigin_ = 0;

    Phase phase_ = Phase::Idle;
    bool initialised_ = false;
    bool manual_ = false;
    bool keyClosed_;
    std::array<bool, 3> dividers_{}; // 1:5, 1:25, 1:125
    std::array<float, 4> uScale_{625.0f, 125.0f, 25.0f, 5.0f};
    std::uint64_t tEnd_ = 0;
    std::uint16_t uEnd_ = 0;

    bool everStarted_ = false;
    std::int64_t testStart_ = 0;
    std::int64_t nextMeasurement_ = 0;
    std::int64_t testEnd_ = 0;
    std::int64_t lastMeasurement_ = -1;
    bool measuringShown_ = false; // the next live frame shows mode 3

    std::deque<Record> eeprom_;
    std::uint16_t nextIndex_ = 1;
    bool overflow_ = false;
    bool bufferOverflow_ = false;
    int storedWhilePending_ = 0;

    std::uint8_t reportedMode_ = 0;
    std::uint64_t stored_ = 0;
    std::uint64_t acknowledged_ = 0;
    std::vector<Event> events_;
};
