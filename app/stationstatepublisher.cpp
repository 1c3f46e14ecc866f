/*
 * Limits how often a state record is written and numbers those that got through: the interval is
 * checked first, then the content and heartbeat, and `now` skips both checks.
 */
#include "app/stationstatepublisher.h"

#include <QDateTime>

StationStatePublisher::StationStatePublisher(WriteFile write) : write_(std::move(write)) {}

bool StationStatePublisher::Due(qint64 nowMs) const {
    return !tried_ || nowMs - lastWriteMs_ >= MinIntervalMs;
}

bool StationStatePublisher::Offer(StationStateRecord record, qint64 nowMs, bool now) {
    if (!now && !Due(nowMs)) return false;
    QByteArray content = StationStateContent(record);
    if (!now && tried_ && !failed_ && content == lastContent_ && nowMs - lastWriteMs_ < HeartbeatMs)
        return false;
    // The count itself moves on only after a good write, so a failed write's number is used again.
    record.Sequence = sequence_ + 1;
    if (!record.Written.isValid()) record.Written = QDateTime::currentDateTime();
    tried_ = true;
    lastWriteMs_ = nowMs;
    // A failed write is tried again at the next due time, not at every pass.
    failed_ = !write_(StationStateJson(record));
    if (failed_) return false;
    ++sequence_;
    lastContent_ = std::move(content);
    return true;
}
