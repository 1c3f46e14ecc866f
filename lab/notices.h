#pragma once

#include "lab/stationrow.h"

#include <QHash>
#include <QString>

#include <array>
#include <functional>

// The overview's desktop notices: a test finished, a link down for five minutes, readings waiting, a
// station gone silent. Each is told once when it starts to hold, and again only once it has stopped
// holding and starts anew: one notice an episode. What is held can be kept across the overview's restart
// (LabMemory): a condition that still stands then, in the same episode, is not told again.
class EpisodeNotices {
public:
    using Notify = std::function<void(const QString& title, const QString& text)>;
    explicit EpisodeNotices(Notify notify) : notify_(std::move(notify)) {}

    void Observe(const QString& folder, const StationRowView& row);
    void Forget(const QString& folder) { held_.remove(folder); }

    // The conditions held for a station, by name ("finished", "link_down", "waiting", "silent"), each with
    // what told its episode.
    QHash<QString, QString> HeldOf(const QString& folder) const;
    // Held as a run before this one left them: kept at the station's first row that tells something if
    // the condition holds then in the same episode.
    void Restore(const QString& folder, const QHash<QString, QString>& held);

private:
    static constexpr int Conditions = 4;
    struct Held {
        std::array<bool, Conditions> On{};
        std::array<QString, Conditions> Episode;
        bool Restored = false;
    };
    Notify notify_;
    QHash<QString, Held> held_;
};
