// The link under the faults the simulator can put on it. Records wait in the instrument from an
// earlier test; with automatic connection the station must get through whatever the link does, take
// every record exactly once and in order, and never stop or crash.
#include "link/devicestate.h"
#include "tests/e2e/e2edata.h"
#include "tests/e2e/simprocess.h"
#include "tests/e2e/stationwindow.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace e2e;

namespace {
constexpr int Preload = 40;
constexpr double MeasPeriodSeconds = 60.0;
} // namespace

class TestE2eFaults : public QObject {
    Q_OBJECT
private slots:
    void everyRecordTakenOnce_data();
    void everyRecordTakenOnce();
};

void TestE2eFaults::everyRecordTakenOnce_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("fault");
    // A line the simulator logs when the fault acted, where it logs one.
    QTest::addColumn<QByteArray>("evidence");
    // Whether the station must see the link lost (and then back) on the way.
    QTest::addColumn<bool>("linkLost");
    // Frames the simulator sent that got no answer: at least, at most (-1 no bound).
    QTest::addColumn<int>("minUnanswered");
    QTest::addColumn<int>("maxUnanswered");

    // A frame still on its way when the simulator is stopped has no answer yet; a burst is five.
    const int inFlight = 5;
    QTest::newRow("junk before frames")
        << "127.0.0.210" << QStringList{"--junk", "0.3"} << QByteArray() << false << 0 << inFlight;
    QTest::newRow("frames split over reads")
        << "127.0.0.211" << QStringList{"--split", "0.3"} << QByteArray() << false << 0 << inFlight;
    // A record frame that cannot be answered goes out again.
    QTest::newRow("bad checksum") << "127.0.0.212" << QStringList{"--bad-checksum", "0.1"} << QByteArray()
                                  << false << 3 << -1;
    QTest::newRow("type 2 frames") << "127.0.0.213" << QStringList{"--type2", "0.2"} << QByteArray() << false
                                   << 0 << inFlight;
    QTest::newRow("sequence number 0")
        << "127.0.0.214" << QStringList{"--seq0", "0.2"} << QByteArray() << false << 0 << inFlight;
    QTest::newRow("five frames in one write")
        << "127.0.0.215" << QStringList{"--burst", "3"} << QByteArray() << false << 0 << inFlight;
    QTest::newRow("clock restart") << "127.0.0.216" << QStringList{"--clock-restart-after", "15"}
                                   << QByteArray("fault: clock restarted") << false << 0 << inFlight;
    // Longer than the watchdog's 2.5 s: the link is declared lost and comes back on the same connection.
    QTest::newRow("silence") << "127.0.0.217" << QStringList{"--silence", "15:3.5"}
                             << QByteArray("fault: silent") << true << 0 << inFlight;
    QTest::newRow("connection closed by the instrument")
        << "127.0.0.218" << QStringList{"--close-every", "25"} << QByteArray("fault: closing") << true << 0
        << -1;
    // The first automatic open, some 3.1 s after start-up, is refused; the next one 3 s later gets through.
    QTest::newRow("connections refused at first")
        << "127.0.0.219" << QStringList{"--refuse", "4"} << QByteArray("refused") << false << 0 << inFlight;
}

void TestE2eFaults::everyRecordTakenOnce() {
    QFETCH(QString, address);
    QFETCH(QStringList, fault);
    QFETCH(QByteArray, evidence);
    QFETCH(bool, linkLost);
    QFETCH(int, minUnanswered);
    QFETCH(int, maxUnanswered);

    StationWindow station;
    QVERIFY(station.Ready());
    const QString resultsFile = station.Path(QStringLiteral("results.txt"));
    QVERIFY(WriteFileBytes(resultsFile, ResultsFileBytes({ResultsHeaderText()})));
    const QStringList expected = PreloadedLines(Preload, PeriodTicks(MeasPeriodSeconds), Discharge{});

    SimProcess sim;
    QString why;
    QVERIFY2(sim.Start(QStringLiteral(KVR7_SIM), address,
                       QStringList{"--preload", QString::number(Preload), "--meas-period",
                                   QString::number(MeasPeriodSeconds), "--noise", "0", "--init", "0",
                                   "--seed", "7"} +
                           fault,
                       why),
             qPrintable(why));

    QElapsedTimer clock;
    clock.start();
    station.Open(SettingsFileBytes({address, true, 0, "1", "1", 2, resultsFile}));
    // Losses of the link as the rest of the station sees it, once it was up.
    int losses = 0;
    bool wasAlive = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (wasAlive && !DevState.Link.LinkAlive) ++losses;
        wasAlive = DevState.Link.LinkAlive;
    });
    watch.start(20);

    QTRY_COMPARE_WITH_TIMEOUT(station.DataLines().size(), Preload, 30000);
    // The frame after the last acknowledgement reports the instrument empty.
    QTRY_COMPARE_WITH_TIMEOUT(int(DevState.Telemetry.EeRecCount), 0, 10000);
    const qint64 takenMs = clock.elapsed();
    // A little longer on the link: nothing may follow the last record.
    QTest::qWait(300);
    QVERIFY(DevState.Link.LinkAlive);
    QCOMPARE(losses > 0, linkLost);

    QCOMPARE(station.DataLines(), expected);
    QCOMPARE(ReadFileBytes(resultsFile), ResultsFileBytes(QStringList{ResultsHeaderText()} + expected));
    QVERIFY2(station.Messages().isEmpty(), qPrintable(station.Messages().join('\n')));

    QVERIFY2(sim.Stop(why), qPrintable(why));
    const SimProcess::Totals& totals = sim.Summary();
    QCOMPARE(totals.RecordsStored, qint64(Preload));
    QCOMPARE(totals.RecordsAcknowledged, qint64(Preload));
    const qint64 unanswered = totals.FramesSent - totals.FramesAnswered;
    const QString figures =
        QStringLiteral("%1 frames sent, %2 answered").arg(totals.FramesSent).arg(totals.FramesAnswered);
    QVERIFY2(unanswered >= minUnanswered, qPrintable(figures));
    if (maxUnanswered >= 0) QVERIFY2(unanswered <= maxUnanswered, qPrintable(figures));
    if (!evidence.isEmpty())
        QVERIFY2(sim.CountInLog(evidence) > 0, qPrintable("the fault did not act: " + QString(evidence)));
    qInfo("%d records taken %.1f s after start-up over %lld connection(s); %s", Preload, takenMs / 1000.0,
          totals.Connections, qPrintable(figures));
}

QTEST_MAIN(TestE2eFaults)
#include "test_e2e_faults.moc"
