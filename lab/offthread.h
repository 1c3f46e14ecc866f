#pragma once

#include <QObject>

#include <functional>
#include <memory>

// Work that may wait on a share, run off the window's thread; its result comes back to `receiver` on
// the receiver's thread, or to nobody once the link is gone. The threads are kept while there is work:
// a thread made for each piece, eighty a second with five hundred stations, cost the overview more than
// the looks. A piece never waits for a thread that is busy, since that one may hang on a share: when no
// thread waits for work, one more is made. A thread that waited 10 s for work ends; so do all that wait
// once the link is gone. None is ever waited for: one that a hung share holds ends when the share
// answers, or with the process.
class OffThreadLink {
public:
    explicit OffThreadLink(QObject* receiver);
    ~OffThreadLink();
    OffThreadLink(const OffThreadLink&) = delete;
    OffThreadLink& operator=(const OffThreadLink&) = delete;

    template <typename Result>
    void Run(std::function<Result()> work, std::function<void(const Result&)> done) {
        Post([shared = shared_, work = std::move(work), done = std::move(done)] {
            Result result = work();
            Deliver(shared, [done, result] { done(result); });
        });
    }

private:
    struct Shared;
    void Post(std::function<void()> work);
    static void Deliver(const std::shared_ptr<Shared>& shared, std::function<void()> call);

    std::shared_ptr<Shared> shared_;
};
