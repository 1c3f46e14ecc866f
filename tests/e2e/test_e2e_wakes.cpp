// An idle station connected to its instrument: the status refresh keeps its 200 ms pace, and the event
// loop is not woken for what a frame's own wake can do. The refresh mostly runs in a frame's wake, the
// watchdog wakes about once in 2.5 s instead of ten times a second, and the link stays up throughout;
// once the instrument goes silent, the loss still comes 2.5 to 2.6 s after its last frame.
#include "app/tmf.h"
#include "link/devicestate.h"
#include "tests/e2e/e2edata.h"
#include "tests/e2e/simprocess.h"
#include "tests/e2e/stationwindow.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace e2e;

class TestE2eWakes : public QObject {
    Q_OBJECT
private slots:
    void idleStationWakesForFramesOnly();
};

void TestE2eWakes::idleStationWakesForFramesOnly() {
    const QString address = QStringLiteral("127.0.4.10");
    StationWindow station;
    QVERIFY(station.Ready());
    const QString resultsFile = station.Path(QStringLiteral("results.txt"));
    QVERIFY(WriteFileBytes(resultsFile, ResultsFileBytes({ResultsHeaderText()})));
    SimProcess sim;
    QString why;
    QVERIFY2(sim.Start(QStringLiteral(KVR7_SIM), address, {}, why), qPrintable(why));
    station.Open(SettingsFileBytes({address, true, 0, "1", "1", 2, resultsFile}));
    TMF& w = *station.Window();
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Link.LinkAlive, 8000);
    QTest::qWait(1000);

    int refreshWakes = 0, watchdogWakes = 0;
    bool dropped = false;
    QObject::connect(w.TimerRdr, &QTimer::timeout, &w, [&] { ++refreshWakes; });
    QObject::connect(w.TimerDTest, &QTimer::timeout, &w, [&] {
        ++watchdogWakes;
        dropped = dropped || !DevState.Link.LinkAlive;
    });
    // The test's own probe of the pass count, every 10 ms: when each pass ran, to that precision.
    QElapsedTimer clock;
    clock.start();
    const std::uint64_t first = w.RefreshPasses();
    std::uint64_t seen = first;
    qint64 lastPassAt = 0, longestGap = 0, shortestGap = 1000;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (w.RefreshPasses() == seen) return;
        seen = w.RefreshPasses();
        const qint64 now = clock.elapsed();
        if (lastPassAt > 0) {
            longestGap = std::max(longestGap, now - lastPassAt);
            shortestGap = std::min(shortestGap, now - lastPassAt);
        }
        lastPassAt = now;
    });
    probe.start(10);
    const int seconds = 5;
    QTest::qWait(seconds * 1000);
    probe.stop();
    const auto passes = int(w.RefreshPasses() - first);

    QVERIFY(!dropped && DevState.Link.LinkAlive);
    QVERIFY2(passes >= seconds * 4 && passes <= seconds * 5 + 3,
             qPrintable(QString("%1 passes").arg(passes)));
    // In step with the frames the passes are 190 to 210 ms apart, one early pass to fall in step at least
    // 100 ms after the last; the probe sees each up to 10 ms late, and other tests share the machine.
    QVERIFY2(longestGap <= 400 && shortestGap >= 80,
             qPrintable(QString("%1 to %2 ms between two passes").arg(shortestGap).arg(longestGap)));
    QVERIFY2(refreshWakes * 2 <= passes,
             qPrintable(QString("%1 of %2 passes woke the loop themselves").arg(refreshWakes).arg(passes)));
    QVERIFY2(watchdogWakes <= seconds, qPrintable(QString("the watchdog woke %1 times").arg(watchdogWakes)));

    // Silence: the loss at the 26th tick after the last frame.
    QVERIFY(sim.Stop(why));
    QElapsedTimer silence;
    silence.start();
    QTRY_VERIFY_WITH_TIMEOUT(!DevState.Link.LinkAlive, 4000);
    const qint64 lostAfter = silence.elapsed();
    QVERIFY2(lostAfter >= 2300 && lostAfter <= 3300,
             qPrintable(QString("lost %1 ms after the stop").arg(lostAfter)));
    QVERIFY(w.TimerConnect->isActive());
    // Every frame answered, but the one the simulator may have sent as it was told to end: its answer can
    // be on its way when the simulator stops reading (seen under Wine, where a program's end takes longer).
    const auto summary = sim.Summary();
    QVERIFY2(
        summary.FramesAnswered <= summary.FramesSent && summary.FramesAnswered + 1 >= summary.FramesSent,
        qPrintable(QString("%1 of %2 frames answered").arg(summary.FramesAnswered).arg(summary.FramesSent)));
}

QTEST_MAIN(TestE2eWakes)
#include "test_e2e_wakes.moc"
