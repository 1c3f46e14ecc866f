#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <optional>

// The state a station publishes in its working folder, for the laboratory's overview (kvr7-lab) to read
// from the bench PC or over a share: a small JSON file replaced whole at most once a second while
// something changes, and at least every HeartbeatSeconds. docs/station-state.md gives every field.
//
// Times are the station's own clock (ISO 8601 with the offset from UTC), instrument times are days of
// the instrument's clock: a reader on another machine compares times of one file with each other, never
// with its own clock.

inline const QString StationStateFileName = QStringLiteral("kvr7-state.json");
inline constexpr int StationStateFormat = 1;
inline constexpr int StationStateHeartbeatSeconds = 5;
// More than this is no station's state: a reader stops there.
inline constexpr qsizetype StationStateMaxBytes = 64 * 1024;

struct StateReading {
    double Days = 0; // instrument time
    double Volts = 0;
    QDateTime Calendar; // invalid where the station cannot date it
};

struct StationStateRecord {
    // The program and the process that wrote the file.
    QString Version;
    qint64 Pid = 0;
    QString Host;
    QDateTime Started;
    QString Folder;
    // The station closed normally; this is its last state.
    bool Closed = false;

    // The link: the address dialled, up or down, and since when (invalid: not since the start).
    QString Address;
    bool LinkUp = false;
    QDateTime LinkSince;

    // The instrument's mode (-1 while the link is down) and the texts the window shows for it and for
    // the test, as shown; since when the mode is what it is.
    int Mode = -1;
    QString ModeText;
    QString TestStateText;
    QDateTime ModeSince;
    // The instrument's clock when the file was written, in days; none while the link is down.
    std::optional<double> ClockDays;

    // The task the instrument holds (none while not known): end voltage in volts, end time in days
    // from the test's first reading.
    std::optional<double> EndVolts;
    std::optional<double> EndDays;

    // The test's identity, when the operator gave one; empty otherwise.
    QString ObjectName;
    QString Note;
    // The test's acceptance criterion: its key ("rate_at_most", ...; empty: none) and its text, the
    // decision's key ("meets", "fails", "undecided"), the day of the test it was decided on, and while
    // undecided the earliest day it could be.
    QString Criterion;
    QString CriterionText;
    QString Decision;
    std::optional<double> DecidedDays;
    std::optional<double> EarliestDecisionDays;

    // The results list: readings in it, readings taken in this run of the station, the first and last.
    qint64 Readings = 0;
    qint64 ReadingsThisRun = 0;
    std::optional<StateReading> First;
    std::optional<StateReading> Last;

    // Records waiting in the instrument (none while the link is down) and why they cannot be taken:
    // "none", "no_file", "save_failed", "file_busy".
    std::optional<int> RecordsWaiting;
    QString WaitReason = QStringLiteral("none");
    QString ResultsFile;

    // The projection to the end voltage: the verdict's word as kvr7-report gives it ("reached",
    // "projected", "may_not_be_reached", "not_reached", "cannot"; empty: no end voltage or too few
    // readings), the projected time and its interval in instrument days (HighDays none for an interval
    // without an upper end), the projected time on the calendar where the station can tell.
    QString Verdict;
    std::optional<double> ProjectedDays;
    std::optional<double> LowDays;
    std::optional<double> HighDays;
    QDateTime ProjectedCalendar;
    QDateTime ProjectedAt; // when the projection was made
    // For "not_reached": the horizon it holds up to (no plausible curve gets there before it), none
    // where it holds for ever; on the calendar where the station can tell.
    std::optional<double> HorizonDays;
    QDateTime HorizonCalendar;

    // How the test ended, once it runs no more, as the station's summary tells it: "voltage" (its end
    // voltage reached), "time" (its end time came), "stopped" (ended before either); empty while it runs
    // or where the readings do not tell. The instrument time of that end (for a stopped test its last
    // reading) and the same on the calendar where the station can tell.
    QString EndedBy;
    std::optional<double> EndedDays;
    QDateTime EndedCalendar;

    // When written, and the how-manyth write of this process: a reader sees a new state by the count.
    QDateTime Written;
    qint64 Sequence = 0;
    int HeartbeatSeconds = StationStateHeartbeatSeconds;
};

// The file's bytes: indented JSON, UTF-8.
QByteArray StationStateJson(const StationStateRecord& record);

// What a station publishes without the fields that change with every write (the time written, the
// count, the instrument's clock): two states are the same when these bytes are.
QByteArray StationStateContent(const StationStateRecord& record);

struct StationStateRead {
    bool Read = false;
    QString Error; // in words, when not read
    StationStateRecord Record;
};
// A file's bytes. A file that is not JSON, of another format, or without its time written and its count
// is not read; a field of the wrong kind is left at its default.
StationStateRead ParseStationState(QByteArrayView bytes);
