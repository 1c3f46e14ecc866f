#pragma once

#include "results/stationstate.h"

#include <QByteArray>

#include <functional>

// When the station's state file is written: offered the state at each status refresh, it writes when the
// state changed and a second has passed since the last write, and otherwise once the heartbeat is due, so
// an overview sees a live station by its count going on. A station that is closing writes at once.
// No clock and no file of its own: tests drive it with their own.
class StationStatePublisher {
public:
    static constexpr qint64 MinIntervalMs = 1000;
    static constexpr qint64 HeartbeatMs = StationStateHeartbeatSeconds * 1000;

    // Writes the file's bytes; false when they could not be written.
    using WriteFile = std::function<bool(const QByteArray& bytes)>;
    explicit StationStatePublisher(WriteFile write);

    // A write may happen now: the caller builds the state only then.
    bool Due(qint64 nowMs) const;
    // The heartbeat's write is due (or the last write failed, or none was made).
    bool HeartbeatDue(qint64 nowMs) const {
        return !tried_ || failed_ || nowMs - lastWriteMs_ >= HeartbeatMs;
    }
    // Writes `record` (its count and time written set here) when it changed or the heartbeat is due, or
    // at once with `now`. True when it wrote.
    bool Offer(StationStateRecord record, qint64 nowMs, bool now = false);

    qint64 Writes() const { return sequence_; }
    bool LastWriteFailed() const { return failed_; }

private:
    WriteFile write_;
    QByteArray lastContent_;
    qint64 lastWriteMs_ = 0;
    bool tried_ = false;
    bool failed_ = false;
    qint64 sequence_ = 0;
};
