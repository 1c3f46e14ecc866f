// The watchdog woken only when a tick can change something must declare every loss at the very tick a
// timer waking every 100 ms would. Both run here on a simulated clock over the same frame arrivals;
// the ticks themselves are the watchdog's rule: below the limit count up, at it declare the loss.
#include "link/watchdogpacer.h"

#include <QRandomGenerator>
#include <QTest>

#include <cstdint>
#include <vector>

namespace {

constexpr int Limit = 25;
constexpr std::int64_t Period = WatchdogPacer::PeriodMs;

struct Link {
    int Count = Limit; // as at start-up
    bool Alive = false;
    int Wakes = 0;
    std::vector<std::int64_t> LostAt; // each time the link goes from alive (or starting) to lost
    bool Declared = false;

    void Tick(std::int64_t now) {
        if (Count < Limit) {
            ++Count;
            return;
        }
        if (Alive || !Declared) LostAt.push_back(now);
        Alive = false;
        Declared = true;
    }
    void Frame() {
        Alive = true;
        Count = 0;
    }
};

// A timer waking at every tick; a frame at the same millisecond as a tick comes first.
Link EveryTick(const std::vector<std::int64_t>& frames, std::int64_t end) {
    Link link;
    std::size_t f = 0;
    for (std::int64_t t = Period; t <= end; t += Period) {
        while (f < frames.size() && frames[f] <= t) {
            link.Frame();
            ++f;
        }
        ++link.Wakes;
        link.Tick(t);
    }
    return link;
}

// The paced timer: a repeating timer at the interval it was last started with, woken `late` ms after
// each of its times.
Link Paced(const std::vector<std::int64_t>& frames, std::int64_t end, std::int64_t late = 0) {
    Link link;
    WatchdogPacer pacer(Limit);
    pacer.Start(0);
    std::int64_t startedAt = 0, interval = Period, due = Period;
    std::size_t f = 0;
    while (due + late <= end) {
        const std::int64_t now = due + late;
        while (f < frames.size() && frames[f] <= now) {
            link.Frame();
            pacer.Fed(frames[f]);
            ++f;
        }
        ++link.Wakes;
        for (int n = pacer.Wake(now); n > 0; --n)
            link.Tick(now);
        const WatchdogPacer::Next next = pacer.After(now, link.Count);
        if (next.Restart) {
            startedAt = now;
            interval = next.IntervalMs;
            due = startedAt + interval;
        } else {
            // A repeating timer keeps its grid, however late its wakes.
            due += interval;
        }
    }
    return link;
}

std::vector<std::int64_t> Every(std::int64_t from, std::int64_t to, std::int64_t step) {
    std::vector<std::int64_t> times;
    for (std::int64_t t = from; t <= to; t += step)
        times.push_back(t);
    return times;
}

std::vector<std::int64_t> Joined(std::initializer_list<std::vector<std::int64_t>> parts) {
    std::vector<std::int64_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

class TestWatchdogPacer : public QObject {
    Q_OBJECT
private slots:
    void lossesFallOnTheSameTicks_data();
    void lossesFallOnTheSameTicks();
    void randomArrivalsGiveTheSameLosses();
    void lateWakesDeclareLateNeverEarly();
};

void TestWatchdogPacer::lossesFallOnTheSameTicks_data() {
    QTest::addColumn<std::vector<std::int64_t>>("frames");
    QTest::addColumn<std::vector<std::int64_t>>("lostAt");
    QTest::addColumn<int>("mostWakes");
    const std::int64_t end = 20000;
    QTest::newRow("no frame: lost at the first tick, then a tick each 100 ms")
        << std::vector<std::int64_t>{} << std::vector<std::int64_t>{100} << int(end / Period);
    // The 26th tick after the last frame: 2.5 to 2.6 s after it.
    QTest::newRow("frames each 100 ms, then silence")
        << Every(1037, 9937, 100) << std::vector<std::int64_t>{100, 12500} << 60 + 75;
    QTest::newRow("a gap of 2.45 s keeps the link")
        << Joined({Every(1037, 4937, 100), Every(7387, 9987, 100)}) << std::vector<std::int64_t>{100, 12500}
        << 60 + 75;
    QTest::newRow("a gap of 2.61 s loses it") << Joined({Every(1037, 4937, 100), Every(7547, 9947, 100)})
                                              << std::vector<std::int64_t>{100, 7500, 12500} << 70 + 75;
    // It comes before that tick, which counts the first silent tick.
    QTest::newRow("frames on a tick's millisecond")
        << Every(1000, 5000, 100) << std::vector<std::int64_t>{100, 7500} << 140 + 25;
}

void TestWatchdogPacer::lossesFallOnTheSameTicks() {
    QFETCH(std::vector<std::int64_t>, frames);
    QFETCH(std::vector<std::int64_t>, lostAt);
    QFETCH(int, mostWakes);
    const std::int64_t end = 20000;
    const Link reference = EveryTick(frames, end);
    QCOMPARE(reference.LostAt, lostAt);
    const Link paced = Paced(frames, end);
    QCOMPARE(paced.LostAt, lostAt);
    QCOMPARE(paced.Alive, reference.Alive);
    QVERIFY2(paced.Wakes <= mostWakes, qPrintable(QString("%1 wakes").arg(paced.Wakes)));
}

// Arrivals at random, bursts with gaps around the limit among them: the same losses, and while frames
// come the paced timer wakes about once in 2.5 s instead of 25 times.
void TestWatchdogPacer::randomArrivalsGiveTheSameLosses() {
    QRandomGenerator random(20261217);
    for (int run = 0; run < 50; ++run) {
        std::vector<std::int64_t> frames;
        std::int64_t t = random.bounded(1, 3000);
        while (t < 600000) {
            frames.push_back(t);
            const int kind = random.bounded(100);
            t += kind < 90   ? random.bounded(80, 121)
                 : kind < 97 ? random.bounded(2300, 2800)
                             : random.bounded(3000, 9000);
        }
        const Link reference = EveryTick(frames, 610000);
        const Link paced = Paced(frames, 610000);
        QCOMPARE(paced.LostAt, reference.LostAt);
        QCOMPARE(paced.Count, reference.Count);
        // Long silences among them tick each 100 ms both ways.
        QVERIFY2(paced.Wakes * 2 < reference.Wakes,
                 qPrintable(QString("%1 wakes against %2").arg(paced.Wakes).arg(reference.Wakes)));
    }
}

// A thread held up wakes the timer late: each loss is declared when it wakes, never before its tick.
// A timer started again from a late wake keeps that lateness in its rhythm, as any timer would, so
// the n-th loss may be n wakes' lateness after its tick. (A wake later than the next frame finds the
// frame first, as a late tick would.)
void TestWatchdogPacer::lateWakesDeclareLateNeverEarly() {
    const auto frames = Joined({Every(1037, 4937, 100), Every(7547, 9947, 100)});
    const Link reference = EveryTick(frames, 20000);
    for (const std::int64_t late : {1, 7, 30, 45}) {
        const Link paced = Paced(frames, 20000, late);
        QCOMPARE(paced.LostAt.size(), reference.LostAt.size());
        for (std::size_t i = 0; i < paced.LostAt.size(); ++i)
            QVERIFY2(paced.LostAt[i] >= reference.LostAt[i] &&
                         paced.LostAt[i] <= reference.LostAt[i] + late * std::int64_t(i + 1),
                     qPrintable(QString("late %1: lost at %2, tick at %3")
                                    .arg(late)
                                    .arg(paced.LostAt[i])
                                    .arg(reference.LostAt[i])));
    }
}

QTEST_GUILESS_MAIN(TestWatchdogPacer)
#include "test_watchdogpacer.moc"
