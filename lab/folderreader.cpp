#include "lab/folderreader.h"

#include <QMutex>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

qint64 LabClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct FolderReader::Batch {
    quint64 Id = 0;
    std::vector<Job> Jobs;
    QString ListFolder; // a listing instead of looks
    std::atomic<int> Current{-1};
    std::atomic<qint64> CurrentSinceMs{0};
    std::atomic<bool> Abandoned{false};
};

// The threads hand their results over through this, so that a thread that returns after the reader is
// gone hands them to nobody.
struct FolderReader::Link {
    QMutex Mutex;
    FolderReader* Reader = nullptr;
};

FolderReader::FolderReader(QObject* parent) : QObject(parent), link_(std::make_shared<Link>()) {
    link_->Reader = this;
    watch_.setInterval(200);
    connect(&watch_, &QTimer::timeout, this, &FolderReader::Watch);
}

FolderReader::~FolderReader() {
    QMutexLocker lock(&link_->Mutex);
    link_->Reader = nullptr;
}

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
    std::thread([batch, link = link_] {
        QList<Result> results;
        FolderListing listing;
        if (!batch->ListFolder.isEmpty()) {
            batch->CurrentSinceMs = LabClockMs();
            batch->Current = 0;
            listing = ListStationFolders(batch->ListFolder);
        }
        for (std::size_t k = 0; k < batch->Jobs.size() && !batch->Abandoned; ++k) {
            const Job& job = batch->Jobs[k];
            const qint64 started = LabClockMs();
            batch->CurrentSinceMs = started;
            batch->Current = int(k);
            FolderLook look = LookAtStationFolder(job.Folder, job.Known, job.KnownPid);
            results.append(Result{job.Folder, std::move(look), started, LabClockMs() - started});
        }
        QMutexLocker lock(&link->Mutex);
        if (FolderReader* reader = link->Reader)
            QMetaObject::invokeMethod(
                reader, [reader, batch, results, listing] { reader->Finished(batch, results, listing); },
                Qt::QueuedConnection);
    }).detach();
}

void FolderReader::Finished(const std::shared_ptr<Batch>& batch, const QList<Result>& results,
                            const FolderListing& listing) {
    running_.remove(batch->Id);
    if (running_.isEmpty()) watch_.stop();
    const auto release = [this, &batch](const QString& folder) {
        hanging_.remove(folder);
        if (inFlight_.value(folder) == batch->Id) inFlight_.remove(folder);
    };
    if (!batch->ListFolder.isEmpty()) {
        release(batch->ListFolder);
        emit Listed(batch->ListFolder, listing, LabClockMs() - batch->CurrentSinceMs);
        return;
    }
    for (const Result& result : results)
        release(result.Folder);
    // Folders of a batch given up that it never came to went on in another batch; nothing else is left.
    for (const Job& job : batch->Jobs)
        if (inFlight_.value(job.Folder) == batch->Id) inFlight_.remove(job.Folder);
    if (!results.isEmpty()) emit Looked(results);
}

void FolderReader::Watch() {
    const qint64 now = LabClockMs();
    const QList<std::shared_ptr<Batch>> running = running_.values();
    for (const std::shared_ptr<Batch>& batch : running) {
        const int current = batch->Current;
        if (batch->Abandoned || current < 0 || now - batch->CurrentSinceMs < timeLimitMs_) continue;
        // Read the index again: the look may have moved on between the two loads.
        if (batch->Current != current) continue;
        batch->Abandoned = true;
        const QString folder =
            batch->ListFolder.isEmpty() ? batch->Jobs[std::size_t(current)].Folder : batch->ListFolder;
        hanging_.insert(folder, batch->CurrentSinceMs);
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
