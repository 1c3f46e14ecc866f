#pragma once

#include "analysis/projection.h"
#include "analysis/readings.h"
#include "app/stationstatepublisher.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// What the state is made from, in values that are cheap to take at every refresh: while they stay as they
// were at the last write, nothing is made until the heartbeat.
struct PublishedInputs {
    bool LinkUp = false;
    int Mode = -1;
    std::uint16_t Waiting = 0;
    std::uint8_t WaitReason = 0;
    std::uint64_t ListRevision = 0;
    qsizetype ListLines = 0;
    qint64 ReadingsThisRun = 0;
    std::int64_t EndTicks = 0;
    std::uint16_t EndAdc = 0;
    std::uint8_t Dividers = 0;
    std::size_t ClockSpans = 0;
    // The test panel's summaries taken: a new one may tell how the test ended.
    std::uint64_t Summaries = 0;
    QString Address;
    QString ResultsFile;
    QString ModeText;
    QString TestStateText;
    bool operator==(const PublishedInputs&) const = default;
};

// What the window keeps for the state file it publishes in its working folder (tmf_stationstate.cpp).
struct PublicationState {
    std::unique_ptr<StationStatePublisher> Publisher;
    PublishedInputs Written;
    QElapsedTimer Clock;
    QDateTime Started;
    // The link and the mode as last published, and since when they are so.
    bool LinkUp = false;
    QDateTime LinkSince;
    int Mode = -1;
    QDateTime ModeSince;
    qint64 ReadingsThisRun = 0;
    // The state file could not be written at its last try: told in the journal when that changes.
    bool Failing = false;
    // The projection, made again when the readings or the end voltage changed, at most once a minute, and
    // at once for a list replaced (another revision of the list's readings).
    std::optional<Projection> Projected;
    std::uint64_t ProjectedRevision = 0;
    double ProjectedEndVolts = 0;
    std::size_t ProjectedReadings = 0;
    qint64 ProjectedAtMs = 0;
    QDateTime ProjectedAt;
};
