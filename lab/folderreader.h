#pragma once

#include "lab/folderlook.h"
#include "lab/offthread.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>

// Looks at folders off the window's thread (OffThreadLink), so that a share that hangs or is slow never
// holds up the window. A look that outlasts the time limit is given up: its folder is told as hanging and
// is not looked at again until the look returns, and the folders queued behind it go on in a batch of
// their own. A thread stuck in the system on a hung share cannot be stopped; it ends when the share
// answers, or with the process, and at most MaxHanging are left so.
class FolderReader : public QObject {
    Q_OBJECT
public:
    static constexpr int BatchSize = 25;
    static constexpr int MaxHanging = 16;

    struct Job {
        QString Folder;
        StateFileStamp Known;
        qint64 KnownPid = 0;
        // Looked at in a batch of its own: a folder that was slow or hung would hold up the others.
        bool Alone = false;
    };
    struct Result {
        QString Folder;
        FolderLook Look;
        qint64 StartedMs = 0; // on LabClockMs
        qint64 TookMs = 0;
    };

    explicit FolderReader(QObject* parent = nullptr);

    // How long a look may take before its folder is told as hanging.
    void SetTimeLimitMs(qint64 ms) { timeLimitMs_ = ms; }
    qint64 TimeLimitMs() const { return timeLimitMs_; }

    // Looks at each folder that is not being looked at already.
    void Look(const QList<Job>& jobs);
    // Lists a folder the operator added, unless it is being listed.
    void List(const QString& folder);
    // A look or listing of the folder has started and not returned.
    bool Busy(const QString& folder) const { return inFlight_.contains(folder); }
    // It has outlasted the time limit; since when it runs (LabClockMs).
    bool Hanging(const QString& folder) const { return hanging_.contains(folder); }
    qint64 HangingSinceMs(const QString& folder) const { return hanging_.value(folder); }
    int HangingCount() const { return int(hanging_.size()); }
    // No new look is started while this many hang.
    bool Saturated() const { return hanging_.size() >= MaxHanging; }

signals:
    void Looked(const QList<FolderReader::Result>& results);
    void Listed(const QString& folder, const FolderListing& listing, qint64 tookMs);
    void StartedHanging(const QString& folder);

private:
    struct Batch;
    struct Done {
        QList<Result> Results;
        FolderListing Listing;
    };
    void Start(std::shared_ptr<Batch> batch);
    void Finished(const std::shared_ptr<Batch>& batch, const Done& done);
    void Watch();

    qint64 timeLimitMs_ = 3000;
    quint64 nextBatch_ = 1;
    // Folder -> the batch looking at it.
    QHash<QString, quint64> inFlight_;
    // Folder -> when its look started.
    QHash<QString, qint64> hanging_;
    QHash<quint64, std::shared_ptr<Batch>> running_;
    QTimer watch_;
    // Last, so that it is gone first: no result reaches a reader being taken apart.
    OffThreadLink link_{this};
};

// A monotonic clock in milliseconds for the overview's own times.
qint64 LabClockMs();
