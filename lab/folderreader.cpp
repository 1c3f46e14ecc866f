#include "lab/folderreader.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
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

// The threads that make the looks, kept while there is work: a thread made for each batch, eighty a
// second with five hundred stations, cost the overview more than the looks. A batch never waits for a
// thread that is busy, since that one may hang on a share: when no thread waits for work, one more is
// made. A thread that waited 10 s for work ends; so do all that wait once the reader is gone.
struct FolderReader::Workers {
    static constexpr int IdleMs = 10'000;

    QMutex Mutex;
    QWaitCondition Wake;
    std::deque<std::function<void()>> Queue;
    int Waiting = 0;
    bool Closing = false;

    static void Run(const std::shared_ptr<Workers>& self, std::function<void()> work) {
        QMutexLocker lock(&self->Mutex);
        self->Queue.push_back(std::move(work));
        if (int(self->Queue.size()) <= self->Waiting) {
            self->Wake.wakeOne();
            return;
        }
        std::thread([self] { self->Serve(); }).detach();
    }

    void Serve() {
        QMutexLocker lock(&Mutex);
        for (;;) {
            if (!Queue.empty()) {
                std::function<void()> work = std::move(Queue.front());
                Queue.pop_front();
                lock.unlock();
                work();
                work = nullptr;
                lock.relock();
                continue;
            }
            if (Closing) return;
            ++Waiting;
            const bool woken = Wake.wait(&Mutex, QDeadlineTimer(IdleMs));
            --Waiting;
            if (!woken && Queue.empty()) return;
        }
    }
};

FolderReader::FolderReader(QObject* parent)
    : QObject(parent), link_(std::make_shared<Link>()), workers_(std::make_shared<Workers>()) {
    link_->Reader = this;
    watch_.setInterval(200);
    connect(&watch_, &QTimer::timeout, this, &FolderReader::Watch);
}

FolderReader::~FolderReader() {
    {
        QMutexLocker lock(&link_->Mutex);
        link_->Reader = nullptr;
    }
    QMutexLocker lock(&workers_->Mutex);
    workers_->Closing = true;
    workers_->Wake.wakeAll();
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
    Workers::Run(workers_, [batch, link = link_] {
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
    });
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
