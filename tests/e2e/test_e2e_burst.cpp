// A full EEPROM waiting to be uploaded while the results list already holds 10^6 lines, two years of
// readings: every record is taken, once and in order, and the file keeps the old lines before the new
// ones.
#include "link/devicestate.h"
#include "tests/e2e/e2edata.h"
#include "tests/e2e/simprocess.h"
#include "tests/e2e/stationwindow.h"

#include <QElapsedTimer>
#include <QTest>

using namespace e2e;

namespace {
constexpr int Preload = 520;
constexpr int LinesBefore = 1000000;
constexpr double MeasPeriodSeconds = 60.0;
} // namespace

class TestE2eBurst : public QObject {
    Q_OBJECT
private slots:
    void fullEepromOntoALongList();
};

void TestE2eBurst::fullEepromOntoALongList() {
    const QString address = QStringLiteral("127.0.0.225");
    StationWindow station;
    QVERIFY(station.Ready());
    const QString resultsFile = station.Path(QStringLiteral("results.txt"));
    // The instrument's records are stamped from its clock 0, so the lines already in the list stand at
    // time 0: the chart then takes the new points after them, as it does for the continuation of a long
    // test (earlier stamps would each be sorted in among 10^6 points, which a real upload never needs).
    QStringList before{ResultsHeaderText()};
    for (int k = 0; k < LinesBefore; ++k)
        before << DaysText(0) + QLatin1Char(' ') + VoltsText(std::uint16_t(1250 - k / 200), 625.0f);
    QVERIFY(WriteFileBytes(resultsFile, ResultsFileBytes(before)));
    const QStringList taken = PreloadedLines(Preload, PeriodTicks(MeasPeriodSeconds), Discharge{});

    SimProcess sim;
    QString why;
    QVERIFY2(sim.Start(QStringLiteral(KVR7_SIM), address,
                       {"--preload", QString::number(Preload), "--meas-period",
                        QString::number(MeasPeriodSeconds), "--noise", "0", "--init", "0"},
                       why),
             qPrintable(why));

    QElapsedTimer clock;
    clock.start();
    station.Open(SettingsFileBytes({address, true, 0, "1", "1", 2, resultsFile}));
    const qint64 openedMs = clock.elapsed();
    QCOMPARE(station.DataLineCount(), LinesBefore);
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Link.LinkAlive, 15000);
    const qint64 connectedMs = clock.elapsed();
    // Each record's line is appended to the file and flushed to the disk before it is acknowledged.
    QTRY_COMPARE_WITH_TIMEOUT(station.DataLineCount(), LinesBefore + Preload, 200000);
    QTRY_COMPARE_WITH_TIMEOUT(int(DevState.Telemetry.EeRecCount), 0, 10000);
    const qint64 takenMs = clock.elapsed();

    const QStringList lines = station.DataLines();
    QCOMPARE(lines.mid(0, LinesBefore), before.mid(1));
    QCOMPARE(lines.mid(LinesBefore), taken);
    QCOMPARE(ReadFileBytes(resultsFile), ResultsFileBytes(before + taken));
    QVERIFY2(station.Messages().isEmpty(), qPrintable(station.Messages().join('\n')));

    QVERIFY2(sim.Stop(why), qPrintable(why));
    QCOMPARE(sim.Summary().RecordsAcknowledged, qint64(Preload));
    qInfo("window with %d lines built in %.1f s; connected after %.1f s; %d records taken in %.1f s (%.0f ms "
          "each)",
          LinesBefore, openedMs / 1000.0, connectedMs / 1000.0, Preload, (takenMs - connectedMs) / 1000.0,
          double(takenMs - connectedMs) / Preload);
}

QTEST_MAIN(TestE2eBurst)
#include "test_e2e_burst.moc"
