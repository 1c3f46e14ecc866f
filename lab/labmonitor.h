#pragma once

#include "lab/folderreader.h"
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
};
