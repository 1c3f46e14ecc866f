#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// What the station's events need from the window: where their lines go, how the operator is told
// without being stopped, and a few things only the window knows. Tests install their own.
struct StationEventHooks {
    // One line of the event journal.
    std::function<void(const QString& text)> Journal;
    // A desktop notice (title, text); never modal.
    std::function<void(const QString& title, const QString& text)> Notify;
    // The address the socket dials.
    std::function<QString()> Address;
    // A monotonic clock in milliseconds.
    std::function<qint64()> NowMs;
    // The time stamp in ticks of the results list's first reading, which is the test's first
    // measurement; none when the list holds no reading.
    std::function<std::optional<std::int64_t>()> FirstReadingTicks;
    // What the test lines say of the object tested (", объект «АКБ-17»"); none or empty: nothing.
    std::function<QString()> TestName;
};

// How long a lost link may stay down before the operator gets a notice (milliseconds; tests shorten it).
inline qint64 LinkDownNoticeMs = 5 * 60 * 1000;

// Turns what DevState shows over time into the journal's events: the link coming up and going down,
// the instrument starting, stopping and finishing a test (with the reason where its state tells),
// the readings taken in one upload, and records waiting for the results file and that wait ending.
// It only reads DevState; the window calls Observe after each pass of the receive loop and each
// watchdog tick, and RecordStored from the link's hook.
class StationEvents {
public:
    explicit StationEvents(StationEventHooks hooks);

    void Observe();
    void RecordStored(std::uint16_t index, std::int64_t ticks, std::uint16_t reading);
    // What is still open (an upload, a finished test whose last readings have not come) is written
    // as it stands.
    void StationEnding();

    // The reason a test that ended by itself ended, from the task the instrument holds, its last
    // reading and the time since the first one; empty when the state does not tell.
    static QString FinishReason(std::uint16_t lastReading, std::int64_t elapsedTicks, bool elapsedKnown);

private:
    struct Upload {
        int Count = 0;
        std::uint16_t FirstIndex = 0;
        std::uint16_t LastIndex = 0;
        std::int64_t FirstTicks = 0;
        std::int64_t LastTicks = 0;
        std::uint16_t LastReading = 0;
        std::uint16_t MostHeld = 0;
    };

    void LinkCameUp();
    void LinkWentDown();
    void InstrumentSwitched();
    void ObserveMode();
    void ObserveRecordWait();
    void CloseUpload(const QString& ending);
    void ReportFinish();
    QString TestName() const { return hooks_.TestName ? hooks_.TestName() : QString(); }
    void WatchDowntime();

    StationEventHooks hooks_;
    bool linkUp_ = false;
    bool everUp_ = false;
    QString address_;
    qint64 downSinceMs_ = 0;
    bool downNoticeGiven_ = false;
    int lastMode_ = -1;
    std::uint8_t lastWait_ = 0;
    bool storedSinceWait_ = false;
    std::optional<Upload> upload_;
    // The last reading taken, kept past the end of its upload for the finish line.
    struct Reading {
        std::int64_t Ticks = 0;
        std::uint16_t Adc = 0;
    };
    std::optional<Reading> lastReading_;
    bool finishPending_ = false;
};

// "2 сут 03:15:00", or "03:15:00" under a day.
QString ElapsedClockText(double seconds);
