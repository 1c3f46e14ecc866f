#pragma once

#include "link/commandframe.h"
#include "link/frames.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// What became of a record's line.
enum class RecordOutcome {
    Stored,        // written to the results file and flushed to the disk
    AlreadyStored, // the line the results file ends with: a record taken before a restart of the station
    NotStored,     // no file to take it, or the save failed
};

// What the receive loop needs from the rest of the station. The window installs these; tests and
// fuzzers install their own.
struct LinkHooks {
    // Reads at most `max` bytes into `buffer`: the count read, or a value below 1 when nothing is there.
    std::function<int(std::uint8_t* buffer, int max)> Read;
    // Sends one command frame; the result is not looked at.
    std::function<void(const std::uint8_t* data, int size)> Write;
    // A new record's line: append it to the results list, save the file, rebuild the chart. Returns
    // only when all that is done, and says whether the line is on disk: the acknowledgement that
    // follows echoes the record's index only then, so a record that could not be kept stays in the
    // instrument, which sends it again.
    std::function<RecordOutcome(const QString& line)> NewRecordLine;
    // A record newly stored, as the instrument sent it (called after NewRecordLine said Stored).
    std::function<void(std::uint16_t index, std::int64_t ticks, std::uint16_t reading)> RecordStored;
    // The instrument clock, as the window shows it.
    std::function<void(const QString& text)> ShowDevTicks;
    // A live frame's instrument clock in ticks, as soon as it is decoded: the station dates readings
    // by it.
    std::function<void(std::int64_t ticks)> LiveClock;
    // Called for every valid frame: stop the reconnection timer.
    std::function<void()> StopReconnect;
    // The manual-control level (the "Вручную" radio button) at the moment a command frame is built.
    std::function<bool()> ManualLevel;
    // A monotonic clock in milliseconds, and a wake asked for that many milliseconds from now: answers
    // held back while records wait go out then (Tick). Without them answers are never held.
    std::function<qint64()> NowMs;
    std::function<void(int ms)> WakeIn;
};

// The receive loop, run on every tick of the receive timer while bytes wait: drains the socket, finds
// frames by their checksum, decodes them and applies them to DevState, turns uploaded records into results
// lines and answers each valid frame.
class ReceiveLoop {
public:
    explicit ReceiveLoop(LinkHooks hooks);

    // One tick. Returns at once when called again from inside a pass (a modal box opened by the
    // record path runs a nested event loop in which the timers keep firing).
    void Tick();

    // Bytes received but not yet examined, waiting for the next tick.
    int PendingBytes() const { return pending_; }
    // Bytes of the connection that has just ended must not meet those of the next one, nor answers
    // held back for it.
    void DropPendingBytes() {
        pending_ = 0;
        owedAnswers_ = 0;
    }
    // Answers held back while a record waits for the results file; they go out at the pace below, or at
    // once with SendOwedAnswers (a file chosen: the record can be taken now).
    int OwedAnswers() const { return owedAnswers_; }
    void SendOwedAnswers();
    // A record that cannot be kept comes again as soon as it is answered: while it waits, the answers held
    // back go out together once a live period, so it comes again at the live pace rather than as fast as
    // the link carries it. Each frame still has its one answer: with the live frames, twice that pace.
    static constexpr int WaitingAnswerPaceMs = 100;
    // A pass is running (a tick now would return at once).
    bool InPass() const { return inPass_; }

    static constexpr int MaxRead = 8192;
    static constexpr int ScanLimit = 256;
    static constexpr int MaxFramesPerTick = 4;

private:
    void AcceptFrame(const std::uint8_t* bytes);
    // The frame's values into DevState, with the record path in the middle of it.
    void ApplyTelemetry(const TelemetryFrame& frame);
    void InstrumentHoldsNone();
    void TakeRecord(std::uint16_t index, std::int64_t ticks, std::uint16_t reading);
    void SendAnswer();
    void SendOwedAnswersIfDue();

    LinkHooks hooks_;
    bool inPass_ = false;
    // The records taken since the instrument last held none, by index: only those can come again (a
    // resend after a lost acknowledgement). Once a frame without a record reports an empty memory they
    // are gone from it, and a record with the same index, time and reading is a new one (an instrument
    // that started anew). An entry counts while its generation is the present one.
    struct TakenRecord {
        std::uint32_t Generation = 0;
        std::int64_t Ticks = 0;
        std::uint16_t Reading = 0;
    };
    std::vector<TakenRecord> taken_;
    std::uint32_t takenGeneration_ = 1;
    bool takenSinceEmpty_ = false;
    // The frame being decoded carried a record that could not be kept: its answer is held back.
    bool holdAnswer_ = false;
    bool tookRecord_ = false;
    int owedAnswers_ = 0;
    qint64 owedSinceMs_ = 0;
    // Unexamined bytes carried to the next tick, then the new read. A read asks for no more than
    // the room left, so every byte taken from the socket is examined; the rest waits in the socket.
    static constexpr int BufferSize = 2 * MaxRead;
    std::uint8_t buffer_[BufferSize];
    int pending_ = 0;
};

// The record line of the results list: days in fixed 15/8, one blank, volts in fixed 10/3.
QString FormatRecordLine(std::int64_t ticks, double volts);
