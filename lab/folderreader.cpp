/*
 * Folders are looked at in batches on worker threads while a timer checks that none has outlasted
 * the limit. Look or List enters each folder in inFlight_ and hands the batch to Start; Finished
 * takes what came back, clears the entries and emits it. In between, Watch reads each batch's
 * progress, gives up one that hangs and queues the folders behind it again. inFlight_, hanging_
 * and running_ have no lock, so they belong to the reader's own thread; the worker shares just the
 * batch, through its mutex and the atomic flag.
 */
#include "lab/folderreader.h"

#include <QMutex>

#include <atomic>
#include <chrono>
#include <vector>

qint64 LabClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Held by shared_ptr on both sides, so it outlives its removal from running_. Jobs and ListFolder
// must not change after Start, since both threads read them unlocked.
struct FolderReader::Batch {
    quint64 Id = 0;
    std::vector<Job> Jobs;
    QString ListFolder; // a listing instead of looks
    std::atomic<bool> Abandoned{false};

    // Which look runs (-1: none yet) and since when: set by the thread that makes the looks, read whole
    // by the hang check.
    struct Progress {
        int Current = -1;
        qint64 SinceMs = 0;
    };
    void Begin(int current, qint64 sinceMs) {
        QMutexLocker lock(&mutex_);
        progress_ = {current, sinceMs};
    }
    Progress Now() const {
        QMutexLocker lock(&mutex_);
        return progress_;
    }

private:
    mutable QMutex mutex_;
    Progress progress_;
};

FolderReader::FolderReader(QObject* parent) : QObject(parent) {
    watch_.setInterval(200);
    connect(&watch_, &QTimer::timeout, this, &FolderReader::Watch);
}

// A folder named twice in jobs is taken once, as the second finds the first's entry in inFlight_.
// Sixty ordinary jobs start as batches of 25, 25 and 10.
void FolderReader::Look(const QList<Job>& jobs) {
    std::shared_ptr<Batch> batch;
    for (const Job& job : jobs) {
        if (Saturated()) break;
        if (inFlight_.contains(job.Folder)) continue;
        if (job.Alone) {
            auto alone = std::make_shared<Batch>();
            alone->Id = nextBatch_++;
            alone->Jobs.push_back(job);
            inFlight_.insert(job.Folder, alone->Id);
            Start(std::move(alone));
            continue;
        }
        if (!batch) {
            batch = std::make_shared<Batch>();
            batch->Id = nextBatch_++;
        }
        batch->Jobs.push_back(job);
        inFlight_.insert(job.Folder, batch->Id);
        if (int(batch->Jobs.size()) == BatchSize) Start(std::exchange(batch, nullptr));
    }
    if (batch) Start(std::move(batch));
}

void FolderReader::List(const QString& folder) {
    if (Saturated() || inFlight_.contains(folder)) return;
    auto batch = std::make_shared<Batch>();
    batch->Id = nextBatch_++;
    batch->ListFolder = folder;
    inFlight_.insert(folder, batch->Id);
    Start(std::move(batch));
}

void FolderReader::Start(std::shared_ptr<Batch> batch) {
    running_.insert(batch->Id, batch);
    if (!watch_.isActive()) watch_.start();
    link_.Run<Done>(
        [batch] {
            Done done;
            if (!batch->ListFolder.isEmpty()) {
                batch->Begin(0, LabClockMs());
                done.Listing = ListStationFolders(batch->ListFolder);
            }
            // Abandoned is tested only between looks: the look that hung still adds its result
            // once it returns, and that result frees its folder in Finished.
            for (std::size_t k = 0; k < batch->Jobs.size() && !batch->Abandoned; ++k) {
                const Job& job = batch->Jobs[k];
                const qint64 started = LabClockMs();
                batch->Begin(int(k), started);
                FolderLook look = LookAtStationFolder(job.Folder, job.Known, job.KnownPid);
                done.Results.append(Result{job.Folder, std::move(look), started, LabClockMs() - started});
            }
            return done;
        },
        [this, batch](const Done& done) { Finished(batch, done); });
}

void FolderReader::Finished(const std::shared_ptr<Batch>& batch, const Done& done) {
    running_.remove(batch->Id);
    if (running_.isEmpty()) watch_.stop();
    // A folder that Watch handed on carries the newer batch's id by now, so the older batch must
    // leave its entry alone.
    const auto release = [this, &batch](const QString& folder) {
        hanging_.remove(folder);
        if (inFlight_.value(folder) == batch->Id) inFlight_.remove(folder);
    };
    if (!batch->ListFolder.isEmpty()) {
        release(batch->ListFolder);
        emit Listed(batch->ListFolder, done.Listing, LabClockMs() - batch->Now().SinceMs);
        return;
    }
    for (const Result& result : done.Results)
        release(result.Folder);
    // Folders of a batch given up that it never came to went on in another batch; nothing else is left.
    for (const Job& job : batch->Jobs)
        if (inFlight_.value(job.Folder) == batch->Id) inFlight_.remove(job.Folder);
    if (!done.Results.isEmpty()) emit Looked(done.Results);
}

void FolderReader::Watch() {
    const qint64 now = LabClockMs();
    // A copy, because Look below adds batches to running_ during the loop.
    const QList<std::shared_ptr<Batch>> running = running_.values();
    for (const std::shared_ptr<Batch>& batch : running) {
        const Batch::Progress progress = batch->Now();
        const int current = progress.Current;
        // With the limit at 3000 and a look begun at 10000, a check at 12900 passes over it and
        // one at 13100 gives it up.
        if (batch->Abandoned || current < 0 || now - progress.SinceMs < timeLimitMs_) continue;
        batch->Abandoned = true;
        const QString folder =
            batch->ListFolder.isEmpty() ? batch->Jobs[std::size_t(current)].Folder : batch->ListFolder;
        // Entered before Look(rest), so that it counts in Saturated. If it is the sixteenth, the
        // rest are not started, but with their entries gone they can be asked for again.
        hanging_.insert(folder, progress.SinceMs);
        if (batch->ListFolder.isEmpty()) {
            // Those looked at before it are done (their results come with the hanging one's); those
            // after it go on without it.
            QList<Job> rest;
            for (std::size_t k = 0; k < batch->Jobs.size(); ++k) {
                const Job& job = batch->Jobs[k];
                if (int(k) == current || inFlight_.value(job.Folder) != batch->Id) continue;
                inFlight_.remove(job.Folder);
                if (int(k) > current) rest << job;
            }
            Look(rest);
        }
        emit StartedHanging(folder);
    }
}
