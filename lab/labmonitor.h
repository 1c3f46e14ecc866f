#pragma once

#include "lab/folderreader.h"
#include "lab/labmemory.h"
#include "lab/stationrow.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <vector>

// The folders the operator added and the stations found in them, kept up to date by looks off the
// window's thread: each station's state file four times a second (read only when it changed), each added
// folder listed again every ten seconds for stations that came or went. It only reads.
class LabMonitor : public QObject {
    Q_OBJECT
public:
    // One row: a station's folder, or an added folder where no station is found (its row says why).
    struct Row {
        QString AddedFolder;
        bool IsStation = true;
        WatchedStation Station;
        // For an added folder without stations: the last listing's error, or empty.
        QString ListError;
        bool Listed = false;
    };

    explicit LabMonitor(QObject* parent = nullptr);

    void SetPollMs(int ms) { poll_.setInterval(ms); }
    void SetListMs(qint64 ms) { listMs_ = ms; }
    FolderReader& Reader() { return reader_; }

    const QStringList& Folders() const { return folders_; }
    // Adds a folder (made absolute); false when it is there already.
    bool AddFolder(const QString& folder);
    void RemoveFolder(const QString& folder);

    // What a run before this one saw: a state read for the first time in this run that it saw keeps the
    // time it was first seen then.
    void Remember(LabMemory memory) { remembered_ = std::move(memory); }
    // What this run has seen of each station whose state it read, with `wallNowMs` (this PC's clock,
    // milliseconds since 1970 UTC) standing for LabClockMs() now; no notices.
    LabMemory Seen(qint64 wallNowMs) const;

    const std::vector<Row>& Rows() const { return rows_; }
    // The row of a station's folder, or -1.
    int RowOf(const QString& folder) const { return index_.value(folder, -1); }
    // A row as the overview shows it now.
    StationRowView Present(int row, qint64 nowMs) const;

signals:
    // Rows came or went.
    void RowsReset();
    // These rows have news.
    void RowsUpdated(const QList<int>& rows);

private:
    void Tick();
    void Looked(const QList<FolderReader::Result>& results);
    void Listed(const QString& folder, const FolderListing& listing, qint64 tookMs);
    void StartedHanging(const QString& folder);
    void Reindex();
    void AddStationRow(const QString& addedFolder, const QString& folder);

    FolderReader reader_;
    QTimer poll_;
    qint64 listMs_ = 10'000;
    QStringList folders_;
    QHash<QString, qint64> listedMs_;
    std::vector<Row> rows_;
    QHash<QString, int> index_;
    LabMemory remembered_;
};

// How far a file's time written by another computer may lie from this PC's clock: a state file from
// there that is older than this by its time is old, a younger one proves nothing.
inline constexpr qint64 OtherClockToleranceMs = 2 * 60 * 1000;

// How long ago a state read for the first time in this run was written, by this PC's clock: from when a
// run before this one first saw it, else from the file's time.
qint64 AgeAtFirstSightMs(const StationStateRecord& state, const FolderLook& look,
                         const RememberedStation* remembered, qint64 wallNowMs);
