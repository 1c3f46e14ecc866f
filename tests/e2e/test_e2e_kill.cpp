// The kvr7-station program killed at random instants of an upload and started again, over and over:
// afterwards the results file holds every reading once and in order, nothing beside it. And a second
// station started in the folder of a running one leaves without touching its files.
#include "tests/e2e/e2edata.h"
#include "tests/e2e/simprocess.h"
#include "tests/e2e/stationprocess.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace e2e;

namespace {

constexpr double MeasPeriodSeconds = 60.0;

std::optional<QStringList> DataLines(const QString& path, bool* cut = nullptr) {
    return ResultsDataLines(ReadFileBytes(path), cut);
}

qsizetype DataLineCount(const QString& path) {
    return ResultsDataLineCount(path);
}

} // namespace

class TestE2eKill : public QObject {
    Q_OBJECT
private slots:
    void killedAtRandomInstantsLosesAndDoublesNothing();
    void secondStationInTheSameFolderLeaves();
};

void TestE2eKill::killedAtRandomInstantsLosesAndDoublesNothing() {
    const QString address = QStringLiteral("127.0.0.160");
    const int preload = 2000;
    const int kills = 50;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString results = dir.filePath(QStringLiteral("results.txt"));
    QVERIFY(WriteFileBytes(dir.filePath(QStringLiteral("Settings.bin")),
                           SettingsFileBytes({address, true, 0, "1", "1", 2, results})));
    QVERIFY(WriteFileBytes(results, ResultsFileBytes({ResultsHeaderText()})));
    SimProcess sim;
    QString why;
    QVERIFY2(sim.Start(QStringLiteral(KVR7_SIM), address,
                       {"--eeprom", QString::number(preload), "--preload", QString::number(preload),
                        "--meas-period", QString::number(MeasPeriodSeconds), "--noise", "0", "--init", "0"},
                       why),
             qPrintable(why));
    const QStringList expected = PreloadedLines(preload, PeriodTicks(MeasPeriodSeconds), Discharge{});

    QRandomGenerator random(20261217);
    int done = 0;
    int cutLines = 0;
    qsizetype takenInRuns = 0;
    for (; done < kills; ++done) {
        const qsizetype before = DataLineCount(results);
        QVERIFY(before >= 0);
        if (before == preload) break;
        StationProcess station(dir.path());
        QVERIFY(station.Start());
        // The kill lands anywhere from the first record of this run to some ten records later: inside a
        // save, between a save and its acknowledgement, or between two records.
        QTRY_VERIFY_WITH_TIMEOUT(DataLineCount(results) > before, 20000);
        QTest::qWait(int(random.bounded(50)));
        station.Kill();

        bool cut = false;
        const std::optional<QStringList> lines = DataLines(results, &cut);
        QVERIFY2(lines, "the results file is not whole after a kill");
        cutLines += cut ? 1 : 0;
        // What the file holds is the instrument's readings from the first, each once, in order: none
        // lost, none doubled.
        QVERIFY2(*lines == expected.mid(0, lines->size()),
                 qPrintable(QStringLiteral("after kill %1 the file's %2 lines are not the first %2 readings")
                                .arg(done + 1)
                                .arg(lines->size())));
        takenInRuns = lines->size();
    }
    QVERIFY2(done == kills, qPrintable(QStringLiteral("the upload ended after %1 kills").arg(done)));

    // A last run completes the upload.
    StationProcess station(dir.path());
    QVERIFY(station.Start());
    // The rest of the upload: well within a minute on Linux, longer under Wine on a loaded machine.
    QTRY_COMPARE_WITH_TIMEOUT(DataLineCount(results), qsizetype(preload), 180000);
    QTRY_VERIFY_WITH_TIMEOUT(sim.CountInLog("(0 left)") == 1, 10000);
    station.Kill();
    QCOMPARE(ReadFileBytes(results), ResultsFileBytes(QStringList{ResultsHeaderText()} + expected));
    QCOMPARE(
        QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).filter(QStringLiteral("kvr7-save")),
        QStringList{});
    QVERIFY2(sim.Stop(why), qPrintable(why));
    QCOMPARE(sim.Summary().RecordsAcknowledged, qint64(preload));
    qInfo(
        "%d kills during an upload of %d readings (%lld taken before the last run), every file after a kill "
        "the readings from the first, once and in order (%d ended in a line cut short); %lld connections",
        kills, preload, qint64(takenInRuns), cutLines, sim.Summary().Connections);
}

void TestE2eKill::secondStationInTheSameFolderLeaves() {
    const QString address = QStringLiteral("127.0.0.161");
    const int preload = 400;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString results = dir.filePath(QStringLiteral("results.txt"));
    const QString settings = dir.filePath(QStringLiteral("Settings.bin"));
    QVERIFY(WriteFileBytes(settings, SettingsFileBytes({address, true, 0, "1", "1", 2, results})));
    QVERIFY(WriteFileBytes(results, ResultsFileBytes({ResultsHeaderText()})));
    SimProcess sim;
    QString why;
    QVERIFY2(sim.Start(QStringLiteral(KVR7_SIM), address,
                       {"--preload", QString::number(preload), "--meas-period",
                        QString::number(MeasPeriodSeconds), "--noise", "0", "--init", "0"},
                       why),
             qPrintable(why));

    StationProcess first(dir.path());
    QVERIFY(first.Start());
    QTRY_VERIFY_WITH_TIMEOUT(DataLineCount(results) > 5, 20000);
    const QByteArray settingsBefore = ReadFileBytes(settings);

    // With no screen to show a box on, it says why on stderr and ends at once, leaving everything as it was.
    StationProcess second(dir.path());
    QVERIFY(second.Start());
    QTRY_VERIFY_WITH_TIMEOUT(!second.Running(), 20000);
    // In the system's 8-bit encoding, as a program's output to a pipe is: UTF-8 on Linux, the ANSI code
    // page on Windows (where a code page without Cyrillic turns the letters into question marks).
    QVERIFY2(second.Output().contains(QStringLiteral("другая станция").toLocal8Bit()),
             second.Output().constData());
    QVERIFY(second.ExitedNormally());
    QCOMPARE(second.ExitCode(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(DataLineCount(results), qsizetype(preload), 30000);
    QCOMPARE(ReadFileBytes(settings), settingsBefore);
    QCOMPARE(*DataLines(results), PreloadedLines(preload, PeriodTicks(MeasPeriodSeconds), Discharge{}));
    QVERIFY(first.Running());
    first.Kill();
    QVERIFY2(sim.Stop(why), qPrintable(why));
    QCOMPARE(sim.Summary().RecordsAcknowledged, qint64(preload));
    QCOMPARE(sim.Summary().Connections, qint64(1));
}

QTEST_MAIN(TestE2eKill)
#include "test_e2e_kill.moc"
