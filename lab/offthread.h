#pragma once

#include <QMetaObject>
#include <QMutex>
#include <QObject>

#include <functional>
#include <memory>
#include <thread>

// Work that may wait on a share, run on a thread of its own; its result comes back to `receiver` on the
// window's thread, or to nobody once the receiver is gone. The thread is never waited for: one that a
// hung share holds ends when the share answers, or with the process.
class OffThreadLink {
public:
    explicit OffThreadLink(QObject* receiver) : shared_(std::make_shared<Shared>()) {
        shared_->Receiver = receiver;
    }
    ~OffThreadLink() {
        QMutexLocker lock(&shared_->Mutex);
        shared_->Receiver = nullptr;
    }
    OffThreadLink(const OffThreadLink&) = delete;
    OffThreadLink& operator=(const OffThreadLink&) = delete;

    template <typename Result>
    void Run(std::function<Result()> work, std::function<void(const Result&)> done) {
        std::thread([shared = shared_, work = std::move(work), done = std::move(done)] {
            Result result = work();
            QMutexLocker lock(&shared->Mutex);
            if (QObject* receiver = shared->Receiver)
                QMetaObject::invokeMethod(
                    receiver, [done, result] { done(result); }, Qt::QueuedConnection);
        }).detach();
    }

private:
    struct Shared {
        QMutex Mutex;
        QObject* Receiver = nullptr;
    };
    std::shared_ptr<Shared> shared_;
};
