#pragma once

#include "lab/stationrow.h"

#include <QHash>
#include <QString>

#include <functional>

// The overview's desktop notices: a test finished, a link down for five minutes, readings waiting, a
// station gone silent. Each is told once when it starts to hold, and again only once it has stopped
// holding and starts anew: one notice an episode.
class EpisodeNotices {
public:
    using Notify = std::function<void(const QString& title, const QString& text)>;
    explicit EpisodeNotices(Notify notify) : notify_(std::move(notify)) {}

    void Observe(const QString& folder, const StationRowView& row);
    void Forget(const QString& folder) { held_.remove(folder); }

private:
    struct Held {
        bool Finished = false;
        bool LinkDownLong = false;
        bool ReadingsWaiting = false;
        bool Silent = false;
    };
    Notify notify_;
    QHash<QString, Held> held_;
};
