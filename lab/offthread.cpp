/*
 * Runs queued work on detached threads and posts results to the receiver's event loop. Post wakes
 * a waiting thread or starts one, Serve takes work in order, and Deliver drops results once the
 * link is gone. The threads co-own the shared state, so it outlives the link.
 */
#include "lab/offthread.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutex>
#include <QWaitCondition>

#include <deque>
#include <thread>

struct OffThreadLink::Shared {
    static constexpr int IdleMs = 10'000;

    QMutex Mutex;
    QObject* Receiver = nullptr;
    QWaitCondition Wake;
    std::deque<std::function<void()>> Queue;
    int Waiting = 0;
    bool Closing = false;

    static void Serve(const std::shared_ptr<Shared>& self) {
        QMutexLocker lock(&self->Mutex);
        for (;;) {
            if (!self->Queue.empty()) {
                std::function<void()> work = std::move(self->Queue.front());
                self->Queue.pop_front();
                // Deliver locks this same non-recursive mutex from inside the work.
                lock.unlock();
                work();
                work = nullptr;
                lock.relock();
                continue;
            }
            if (self->Closing) return;
            ++self->Waiting;
            const bool woken = self->Wake.wait(&self->Mutex, QDeadlineTimer(IdleMs));
            --self->Waiting;
            // Post may have counted this thread as waiting just as it timed out; leaving then
            // would strand the work.
            if (!woken && self->Queue.empty()) return;
        }
    }
};

OffThreadLink::OffThreadLink(QObject* receiver) : shared_(std::make_shared<Shared>()) {
    shared_->Receiver = receiver;
}

OffThreadLink::~OffThreadLink() {
    QMutexLocker lock(&shared_->Mutex);
    shared_->Receiver = nullptr;
    shared_->Closing = true;
    shared_->Wake.wakeAll();
}

void OffThreadLink::Post(std::function<void()> work) {
    QMutexLocker lock(&shared_->Mutex);
    shared_->Queue.push_back(std::move(work));
    // A woken thread counts as waiting until it runs again: with one waiting, a second quick Post
    // sees 2 > 1 and starts a thread.
    if (int(shared_->Queue.size()) <= shared_->Waiting) {
        shared_->Wake.wakeOne();
        return;
    }
    std::thread([shared = shared_] { Shared::Serve(shared); }).detach();
}

void OffThreadLink::Deliver(const std::shared_ptr<Shared>& shared, std::function<void()> call) {
    // Held while posting, so the destructor cannot clear the receiver in between.
    QMutexLocker lock(&shared->Mutex);
    if (QObject* receiver = shared->Receiver)
        QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
}
