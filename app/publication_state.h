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

// What the window keeps for the state file it publishes in its working folder (tmf_stationstate.cpp).
struct PublicationState {
    std::unique_ptr<StationStatePublisher> Publisher;
    QElapsedTimer Clock;
    QDateTime Started;
    // The link and the mode as last published, and since when they are so.
    bool LinkUp = false;
    QDateTime LinkSince;
    int Mode = -1;
    QDateTime ModeSince;
    qint64 ReadingsThisRun = 0;
    // The readings of the results list, parsed as lines are added: a list revision stands for lines that
    // stay as they were, so only the new ones are read.
    std::uint64_t ParsedRevision = 0;
    qsizetype ParsedLines = 0;
    std::vector<Reading> Readings;
    // The projection, made again when the readings or the end voltage changed, at most once a minute.
    std::optional<Projection> Projected;
    double ProjectedEndVolts = 0;
    std::size_t ProjectedReadings = 0;
    qint64 ProjectedAtMs = 0;
    QDateTime ProjectedAt;
};
