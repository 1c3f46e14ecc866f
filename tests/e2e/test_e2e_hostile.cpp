// Peers that are no instrument: a flood of valid live frames, a stream of zero bytes, a steady 3 MB/s,
// and a flood from a peer that reads nothing. Whatever they send, the station's memory stays within a
// fixed bound above its idle figure, its event loop keeps its pace, and once the peer gives up and the
// instrument proper answers, every record it holds is taken once.
#include "app/tmf.h"
#include "link/devicestate.h"
#include "platform/clientsocket.h"
#include "platform/processfigures.h"
#include "tests/e2e/e2edata.h"
#include "tests/e2e/simprocess.h"
#include "tests/e2e/stationwindow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

using namespace e2e;

namespace {

constexpr int Preload = 20;
constexpr double MeasPeriodSeconds = 60.0;
constexpr double FloodSeconds = 6.0;
constexpr qint64 MemoryBoundBytes = qint64(64) << 20;
// The test's own timer beats at the pace of the station's status refresh.
constexpr int BeatMs = 200;

} // namespace

class TestE2eHostile : public QObject {
    Q_OBJECT
private slots:
    void boundedUnderAHostilePeer_data();
    void boundedUnderAHostilePeer();
};

void TestE2eHostile::boundedUnderAHostilePeer_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("peer");
    // Whether the station's answers must have met a full send queue, so that its bound was put to use.
    QTest::addColumn<bool>("sendQueueFills");
    QTest::newRow("valid live frames as fast as taken")
        << "127.0.4.1" << QStringList{"--flood", "live:6"} << false;
    QTest::newRow("zero bytes as fast as taken") << "127.0.4.2" << QStringList{"--flood", "zeros:6"} << false;
    QTest::newRow("a steady 3 MB/s") << "127.0.4.3"
                                     << QStringList{"--flood", "live:6", "--flood-rate", "3000000"} << false;
    QTest::newRow("a flood from a peer that reads nothing")
        << "127.0.4.4" << QStringList{"--flood", "live:6", "--flood-deaf"} << true;
}

void TestE2eHostile::boundedUnderAHostilePeer() {
    QFETCH(QString, address);
    QFETCH(QStringList, peer);
    QFETCH(bool, sendQueueFills);

    StationWindow station;
    QVERIFY(station.Ready());
    const QString resultsFile = station.Path(QStringLiteral("results.txt"));
    QVERIFY(WriteFileBytes(resultsFile, ResultsFileBytes({ResultsHeaderText()})));

    SimProcess sim;
    QString why;
    QVERIFY2(sim.Start(QStringLiteral(KVR7_SIM), address,
                       QStringList{"--preload", QString::number(Preload), "--meas-period",
                                   QString::number(MeasPeriodSeconds), "--noise", "0", "--init", "0"} +
                           peer,
                       why),
             qPrintable(why));

    station.Open(SettingsFileBytes({address, true, 0, "1", "1", 2, resultsFile}));
    // The window is up and the link not yet dialled: the idle figure.
    QTest::qWait(1000);
    const qint64 idle = ResidentBytes();
    QVERIFY(idle > 0);

    qint64 peak = idle;
    qint64 mostReceivedHeld = 0;
    qint64 mostQueued = 0;
    int beats = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        ++beats;
        peak = std::max(peak, ResidentBytes());
        mostReceivedHeld = std::max(mostReceivedHeld, station.Window()->ClientSocket->BytesWaiting());
        mostQueued = std::max(mostQueued, station.Window()->ClientSocket->BytesQueued());
    });
    QTRY_VERIFY_WITH_TIMEOUT(sim.CountInLog("fault: flood of") > 0, 15000);
    const double processorAtStart = ProcessorSeconds();
    QElapsedTimer flood;
    flood.start();
    beat.start(BeatMs);
    QTRY_VERIFY_WITH_TIMEOUT(sim.CountInLog("fault: flood over") > 0, int(FloodSeconds * 1000) + 10000);
    const qint64 floodMs = flood.elapsed();
    const double processorShare = (ProcessorSeconds() - processorAtStart) * 1000.0 / double(floodMs);
    const int beatsDuringFlood = beats;

    // The instrument proper on the next connection: its records, each once.
    QTRY_COMPARE_WITH_TIMEOUT(station.DataLines().size(), Preload, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(int(DevState.Telemetry.EeRecCount), 0, 10000);
    beat.stop();
    QCOMPARE(station.DataLines(), PreloadedLines(Preload, PeriodTicks(MeasPeriodSeconds), Discharge{}));
    QVERIFY2(sim.Stop(why), qPrintable(why));
    QCOMPARE(sim.Summary().RecordsAcknowledged, qint64(Preload));

    const QString figures = QStringLiteral("idle %1 MiB, peak %2 MiB, after %3 MiB; %4 % of a core and %5 "
                                           "of %6 beats during %7 s of flood")
                                .arg(double(idle) / 1048576.0, 0, 'f', 1)
                                .arg(double(peak) / 1048576.0, 0, 'f', 1)
                                .arg(double(ResidentBytes()) / 1048576.0, 0, 'f', 1)
                                .arg(processorShare * 100.0, 0, 'f', 0)
                                .arg(beatsDuringFlood)
                                .arg(floodMs / BeatMs)
                                .arg(double(floodMs) / 1000.0, 0, 'f', 1);
    qInfo("%s", qPrintable(figures));
    QVERIFY2(peak - idle < MemoryBoundBytes, qPrintable(figures));
    // What the peer sends beyond the read buffer waits in the system, and answers it does not read are
    // dropped beyond a few frames.
    QVERIFY2(mostReceivedHeld <= ClientSocket::ReadBufferBytes,
             qPrintable(QString::number(mostReceivedHeld)));
    QVERIFY2(mostQueued <= ClientSocket::MaxQueuedBytes, qPrintable(QString::number(mostQueued)));
    if (sendQueueFills) QVERIFY2(mostQueued > 0, "the station's answers never met a full queue");
    // A starved event loop would have let the beats fall far behind.
    QVERIFY2(beatsDuringFlood >= floodMs / BeatMs * 2 / 3, qPrintable(figures));
}

QTEST_MAIN(TestE2eHostile)
#include "test_e2e_hostile.moc"
