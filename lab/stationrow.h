#pragma once

#include "lab/folderlook.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What the overview knows of one station's folder: kept on the window's thread from the looks that
// return. Times are on LabClockMs, the overview's own monotonic clock; the station's times are only ever
// compared with each other.
struct WatchedStation {
    QString Folder;
    // Its last part, the row's name until the operator gives the test one.
    QString FolderName;
    // The last state read, and when its count was first seen: the station's "now" is its time written
    // plus the time since then, whatever the two machines' clocks say.
    std::optional<StationStateRecord> State;
    qint64 SequenceSeenMs = 0;
    StateFileStamp Stamp;
    // The last look that returned: what it found, when it returned, how long it took.
    bool Looked = false;
    FolderLook::Kind LastLook = FolderLook::Kind::State;
    QString LookError;
    qint64 LastLookStartedMs = 0;
    qint64 LastLookMs = 0;
    qint64 LastLookTookMs = 0;
    bool ProcessGone = false;
    // The last state read names another machine: only its heartbeat tells whether it runs.
    bool OtherComputer = false;
    // A look that outlasted the time limit has been running since then; 0 while none.
    qint64 HangingSinceMs = 0;
    // The projected end in this PC's local time (LocalMinuteText), made when a state brings a new one:
    // the conversion asks the system for its time zone each time, and the rows are made every second.
    QDateTime ProjectedFor;
    QString ProjectedLocal;
    // The same for the end of a test that has ended.
    QDateTime EndedFor;
    QString EndedLocal;
};

// How much a row asks for a person: none, a look at it (a test finished, a slow share), or action (no
// link, readings waiting, a station gone silent, a folder that cannot be read).
enum class Attention { None = 0, Look = 1, Act = 2 };

// One row of the overview, as texts and the values they sort by.
struct StationRowView {
    QString Name;
    QString Tip;
    QString Instrument;
    QString Link;
    QString Test;
    QString Volts;
    QString Age;
    QString Elapsed;
    QString Remaining;
    QString ProjectedEnd;
    QString Waiting;
    QString Sign;
    Attention Level = Attention::None;
    // The row is the last state of a station that no longer writes (closed, gone, silent).
    bool Stale = false;
    // Sort keys; none where the value is not known, which sorts last. The age, the time elapsed and the
    // time left in whole minutes, as shown.
    std::optional<double> VoltsKey;
    std::optional<double> AgeKey;
    std::optional<double> ElapsedKey;
    std::optional<double> RemainingKey;
    std::optional<double> ProjectedKey;
    std::optional<double> WaitingKey;

    // What the notices follow, each an episode while it holds, and what tells one episode from the next
    // (the station's times of the change, its process and its count): the same text is the same episode.
    bool Finished = false;
    bool LinkDownLong = false;
    bool ReadingsWaiting = false;
    bool Silent = false;
    QString FinishedEpisode;
    QString LinkDownEpisode;
    QString WaitingEpisode;
    QString SilentEpisode;
    // No state of the station has been read yet: the row tells nothing of its conditions.
    bool Unread = false;

    bool operator==(const StationRowView&) const = default;
};

// A station's heartbeats that may be missed before it counts as silent.
inline constexpr int SilentAfterHeartbeats = 3;
// A look slower than this is told in the row.
inline constexpr qint64 SlowLookMs = 1000;
// A lost link is told by a notice after this long.
inline constexpr double LinkDownNoticeSeconds = 5 * 60;

StationRowView PresentStation(const WatchedStation& station, qint64 nowMs);

// A calendar time as the overview shows it, in this PC's local time, to the minute.
QString LocalMinuteText(const QDateTime& time);

// An age or a span for the overview, coarse enough not to change every second: "< 1 мин", "12 мин",
// "3 ч 05 мин", "2 сут 03 ч".
QString MinutesSpanText(double seconds);
