// Every reading the instrument hands over reaches the results file on disk exactly once, on the real
// window against the real simulator, whatever the operator does in between: typing into the list,
// choosing a file that holds readings, stopping while records wait, running without a file, an
// instrument that numbers its records anew, a backlog of records in one write, large or odd files.
#include "app/tmf.h"
#include "link/devicestate.h"
#include "platform/dialogs.h"
#include "platform/linelistview.h"
#include "results/resultsfile.h"
#include "tests/e2e/e2edata.h"
#include "tests/e2e/simprocess.h"
#include "tests/e2e/stationwindow.h"
#include "ui/statusrefresh.h"
#include "ui_tmf.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace e2e;

namespace {

constexpr double MeasPeriodSeconds = 60.0;

bool StartSim(SimProcess& sim, const QString& address, const QStringList& options, QString& why) {
    return sim.Start(QStringLiteral(KVR7_SIM), address,
                     QStringList{"--noise", "0", "--init", "0", "--period", "20"} + options, why);
}

QStringList PreloadOptions(int count, double period = MeasPeriodSeconds) {
    return {"--preload", QString::number(count), "--meas-period", QString::number(period)};
}

QByteArray FileOf(const QStringList& dataLines) {
    return e2e::ResultsFileBytes(QStringList{ResultsHeaderText()} + dataLines);
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestE2eExactlyOnce : public QObject {
    Q_OBJECT
private slots:
    void typingIntoTheListChangesNothing();
    void fileWithReadingsIsReplacedOnlyWhenConfirmed();
    void stopKeepsTheFileForRecordsStillHeld();
    void recordsWaitForAFile();
    void recordsNumberedAnewAreNewReadings();
    void backlogInOneWriteIsTakenWhole();
    void largeFileLoadsAndGrows();
    void fileThatCannotBeLoadedIsNeverOverwritten();
};

// Ctrl+A, a key, Delete, a paste: none of it reaches the list or the file while the upload goes on.
void TestE2eExactlyOnce::typingIntoTheListChangesNothing() {
    const QString address = QStringLiteral("127.0.0.150");
    const int preload = 200;
    SimProcess sim;
    QString why;
    QVERIFY2(StartSim(sim, address, PreloadOptions(preload), why), qPrintable(why));
    StationWindow station;
    QVERIFY(station.Ready());
    const QString results = station.Path(QStringLiteral("results.txt"));
    QVERIFY(WriteFileBytes(results, FileOf({})));
    station.Open(SettingsFileBytes({address, true, 0, "1", "1", 2, results}));
    LineListView* memo = station.Window()->ui->MemoSelfRez;

    QTRY_VERIFY_WITH_TIMEOUT(station.DataLines().size() >= 20, 15000);
    memo->activateWindow();
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(memo, QStringLiteral("x"));
    QTest::keyClick(memo, Qt::Key_Delete);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Return);

    QTRY_COMPARE_WITH_TIMEOUT(station.DataLines().size(), qsizetype(preload), 20000);
    const QStringList expected = PreloadedLines(preload, PeriodTicks(MeasPeriodSeconds), Discharge{});
    QCOMPARE(station.DataLines(), expected);
    QCOMPARE(ReadFileBytes(results), FileOf(expected));
    QVERIFY2(sim.Stop(why), qPrintable(why));
    QCOMPARE(sim.Summary().RecordsAcknowledged, qint64(preload));
}

// A 12-hour test's file of 721 readings, chosen again: the operator is asked, a no returns to the
// dialog with the file untouched, and only a yes empties it.
void TestE2eExactlyOnce::fileWithReadingsIsReplacedOnlyWhenConfirmed() {
    const QString address = QStringLiteral("127.0.0.151");
    SimProcess sim;
    QString why;
    QVERIFY2(StartSim(sim, address, {}, why), qPrintable(why));
    StationWindow station;
    QVERIFY(station.Ready());
    const QString earlier = station.Path(QStringLiteral("earlier.txt"));
    const QByteArray earlierBytes = FileOf(PreloadedLines(721, PeriodTicks(60), Discharge{}));
    QVERIFY(WriteFileBytes(earlier, earlierBytes));
    station.Open(SettingsFileBytes({address, true, 0, "1", "1", 2, QString()}));
    TMF& window = *station.Window();
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Link.LinkAlive, 10000);

    int dialogs = 0;
    QByteArray atSecondDialog;
    SetSaveDialogHandler([&](SaveDialogSpec&) {
        if (++dialogs == 2) atSecondDialog = ReadFileBytes(earlier);
        return std::optional<QString>(earlier);
    });
    station.AnswerNextQuestions({false, true});
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSelfRezFile->isEnabled(), 5000);
    QTest::mouseClick(window.ui->ButtonSelfRezFile, Qt::LeftButton);

    QCOMPARE(dialogs, 2);
    QCOMPARE(station.Questions().size(), 2);
    QVERIFY2(station.Questions().front().contains(QStringLiteral("(721)")),
             qPrintable(station.Questions().front()));
    QCOMPARE(atSecondDialog, earlierBytes);
    QCOMPARE(ReadFileBytes(earlier), FileOf({}));
    QCOMPARE(DevState.Files.SelfRezFileName, earlier);
    QVERIFY2(sim.Stop(why), qPrintable(why));
}

// The operator stops while the instrument cannot send (a silence of the link shorter than the
// watchdog): the measurements made meanwhile are uploaded after the stop and reach the test's file,
// which the station lets go of only once the instrument holds no record.
void TestE2eExactlyOnce::stopKeepsTheFileForRecordsStillHeld() {
    const QString address = QStringLiteral("127.0.0.152");
    SimProcess sim;
    QString why;
    // Ten measurements a second; after 400 frames (some six seconds) the instrument says nothing for 2 s.
    QVERIFY2(StartSim(sim, address, {"--speed", "100", "--meas-period", "10", "--silence", "400:2"}, why),
             qPrintable(why));
    StationWindow station;
    QVERIFY(station.Ready());
    const QString results = station.Path(QStringLiteral("results.txt"));
    station.Open(SettingsFileBytes({address, true, 0, "1", "1", 2, QString()}));
    TMF& window = *station.Window();
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Link.LinkAlive, 10000);
    SetSaveDialogHandler([&](SaveDialogSpec&) { return std::optional<QString>(results); });
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSelfRezFile->isEnabled(), 5000);
    QTest::mouseClick(window.ui->ButtonSelfRezFile, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSTART1->isEnabled(), 5000);
    QTest::mouseClick(window.ui->ButtonSTART1, Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(sim.CountInLog("fault: silent") == 1, 20000);
    QTest::qWait(500);
    QVERIFY(window.ui->ButtonSTOP1->isEnabled());
    const qsizetype atStop = station.DataLines().size();
    QTest::mouseClick(window.ui->ButtonSTOP1, Qt::LeftButton);
    QCOMPARE(DevState.Files.SelfRezFileName, results);
    QCOMPARE(CrLfLines(ReadFileBytes(station.Path(QStringLiteral("Settings.bin"))))->at(10), results);

    QTRY_VERIFY_WITH_TIMEOUT(DevState.Telemetry.DevMode == 1 && DevState.Telemetry.EeRecCount == 0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Files.SelfRezFileName.isEmpty(), 5000);
    QVERIFY2(sim.Stop(why), qPrintable(why));
    const QStringList stored = StoredLinesFromLog(sim.Log());
    QVERIFY2(stored.size() >= atStop + 10,
             qPrintable(QStringLiteral("%1 stored, %2 at the stop").arg(stored.size()).arg(atStop)));
    QCOMPARE(station.DataLines(), stored);
    QCOMPARE(ReadFileBytes(results), FileOf(stored));
    QCOMPARE(sim.Summary().RecordsAcknowledged, qint64(stored.size()));
}

// Started with no results file while the instrument holds records: they stay in the instrument, the
// operator is told once and the window shows that they wait; once a file is chosen they all arrive.
void TestE2eExactlyOnce::recordsWaitForAFile() {
    const QString address = QStringLiteral("127.0.0.153");
    const int preload = 30;
    SimProcess sim;
    QString why;
    QVERIFY2(StartSim(sim, address, PreloadOptions(preload), why), qPrintable(why));
    StationWindow station;
    QVERIFY(station.Ready());
    station.Open(SettingsFileBytes({address, true, 0, "1", "1", 2, QString()}));
    TMF& window = *station.Window();

    QTRY_COMPARE_WITH_TIMEOUT(station.Messages(), QStringList{ResultsNoFileMessage}, 10000);
    QTest::qWait(1500);
    QCOMPARE(station.Messages().size(), 1);
    QCOMPARE(station.DataLines(), QStringList{});
    QCOMPARE(int(DevState.Telemetry.EeRecCount), preload);
    QCOMPARE(window.ui->LabelSelfRezFile->text(), ResultsWaitForFileText);
    QCOMPARE(window.ui->LabelSelfRezFile->palette().color(QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(sim.CountInLog("acknowledged"), 0);

    const QString results = station.Path(QStringLiteral("results.txt"));
    SetSaveDialogHandler([&](SaveDialogSpec&) { return std::optional<QString>(results); });
    QTest::mouseClick(window.ui->ButtonSelfRezFile, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(station.DataLines().size(), qsizetype(preload), 15000);
    const QStringList expected = PreloadedLines(preload, PeriodTicks(MeasPeriodSeconds), Discharge{});
    QCOMPARE(station.DataLines(), expected);
    QCOMPARE(ReadFileBytes(results), FileOf(expected));
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->LabelSelfRezFile->text() != ResultsWaitForFileText, 1000);
    QVERIFY2(sim.Stop(why), qPrintable(why));
    QCOMPARE(sim.Summary().RecordsAcknowledged, qint64(preload));
}

// An instrument restarted under a station that stays open numbers its records from 1 again: record 1
// of the new run has the index of one taken before, but another time stamp and reading.
void TestE2eExactlyOnce::recordsNumberedAnewAreNewReadings() {
    const QString address = QStringLiteral("127.0.0.154");
    StationWindow station;
    QVERIFY(station.Ready());
    const QString results = station.Path(QStringLiteral("results.txt"));
    station.Open(SettingsFileBytes({address, false, 0, "1", "1", 2, QString()}));
    TMF& window = *station.Window();
    SetSaveDialogHandler([&](SaveDialogSpec&) { return std::optional<QString>(results); });
    QTest::mouseClick(window.ui->ButtonSelfRezFile, Qt::LeftButton);
    QCOMPARE(DevState.Files.SelfRezFileName, results);

    QStringList expected;
    for (const double v0 : {2.2, 2.0}) {
        const Discharge object{v0, 1.2, 3600.0};
        SimProcess sim;
        QString why;
        QVERIFY2(StartSim(sim, address, PreloadOptions(3) + QStringList{"--v0", QString::number(v0)}, why),
                 qPrintable(why));
        QTRY_VERIFY_WITH_TIMEOUT(window.ui->BConnect->isEnabled(), 5000);
        QTest::mouseClick(window.ui->BConnect, Qt::LeftButton);
        expected += PreloadedLines(3, PeriodTicks(MeasPeriodSeconds), object);
        QTRY_COMPARE_WITH_TIMEOUT(station.DataLines().size(), expected.size(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(DevState.Telemetry.EeRecCount == 0, 5000);
        QTest::mouseClick(window.ui->BDisconnect, Qt::LeftButton);
        QVERIFY2(sim.Stop(why), qPrintable(why));
        QCOMPARE(sim.Summary().RecordsAcknowledged, qint64(3));
    }
    QCOMPARE(station.DataLines(), expected);
    QCOMPARE(ReadFileBytes(results), FileOf(expected));
}

// Two hundred record frames in one write, more than the receive loop's buffer holds: every one taken.
void TestE2eExactlyOnce::backlogInOneWriteIsTakenWhole() {
    const QString address = QStringLiteral("127.0.0.155");
    const int preload = 200;
    SimProcess sim;
    QString why;
    QVERIFY2(StartSim(sim, address, PreloadOptions(preload) + QStringList{"--record-burst", "200"}, why),
             qPrintable(why));
    StationWindow station;
    QVERIFY(station.Ready());
    const QString results = station.Path(QStringLiteral("results.txt"));
    QVERIFY(WriteFileBytes(results, FileOf({})));
    station.Open(SettingsFileBytes({address, true, 0, "1", "1", 2, results}));
    QTRY_COMPARE_WITH_TIMEOUT(station.DataLines().size(), qsizetype(preload), 30000);
    const QStringList expected = PreloadedLines(preload, PeriodTicks(MeasPeriodSeconds), Discharge{});
    QCOMPARE(station.DataLines(), expected);
    QCOMPARE(ReadFileBytes(results), FileOf(expected));
    // The live frames sent meanwhile wait behind the records; once they are taken too, the simulator stops.
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Telemetry.EeRecCount == 0, 10000);
    QTest::qWait(500);
    QVERIFY2(sim.Stop(why), qPrintable(why));
    QCOMPARE(sim.Summary().RecordsAcknowledged, qint64(preload));
    // Every frame was answered, late or not: the station dropped none of the bytes it read. (The last
    // live frames may still have been on their way when the simulator stopped.)
    const qint64 unanswered = sim.Summary().FramesSent - sim.Summary().FramesAnswered;
    QVERIFY2(unanswered <= 3, qPrintable(QStringLiteral("%1 frames unanswered").arg(unanswered)));
}

// Five months of readings at one a minute, over 4 MiB: the file loads and the next records join it.
void TestE2eExactlyOnce::largeFileLoadsAndGrows() {
    const QString address = QStringLiteral("127.0.0.156");
    const int preload = 5;
    QStringList earlier;
    earlier.reserve(230000);
    for (int k = 0; k < 230000; ++k)
        earlier << DaysText(std::int64_t(k) * 60 * TicksPerSecond) + QStringLiteral(" 1.500");
    StationWindow station;
    QVERIFY(station.Ready());
    const QString results = station.Path(QStringLiteral("results.txt"));
    const QByteArray earlierBytes = FileOf(earlier);
    QVERIFY(earlierBytes.size() > 4 * 1024 * 1024);
    QVERIFY(WriteFileBytes(results, earlierBytes));

    SimProcess sim;
    QString why;
    QVERIFY2(StartSim(sim, address, PreloadOptions(preload), why), qPrintable(why));
    station.Open(SettingsFileBytes({address, true, 0, "1", "1", 2, results}));
    QCOMPARE(station.Messages(), QStringList{});
    QCOMPARE(station.DataLines().size(), earlier.size());
    QTRY_COMPARE_WITH_TIMEOUT(station.DataLines().size(), earlier.size() + preload, 60000);
    const QStringList expected =
        earlier + PreloadedLines(preload, PeriodTicks(MeasPeriodSeconds), Discharge{});
    QCOMPARE(ReadFileBytes(results), FileOf(expected));
    QVERIFY2(sim.Stop(why), qPrintable(why));
    QCOMPARE(sim.Summary().RecordsAcknowledged, qint64(preload));
}

// A file named in the settings that is there but cannot be loaded whole (a line longer than any results
// line) is never written: the records wait until the operator chooses a file, then all arrive there.
void TestE2eExactlyOnce::fileThatCannotBeLoadedIsNeverOverwritten() {
    const QString address = QStringLiteral("127.0.0.157");
    const int preload = 10;
    StationWindow station;
    QVERIFY(station.Ready());
    const QString odd = station.Path(QStringLiteral("odd.txt"));
    const QByteArray oddBytes = FileOf({QString(ResultsLineMaxChars + 1, QLatin1Char('7'))});
    QVERIFY(WriteFileBytes(odd, oddBytes));

    SimProcess sim;
    QString why;
    QVERIFY2(StartSim(sim, address, PreloadOptions(preload), why), qPrintable(why));
    station.Open(SettingsFileBytes({address, true, 0, "1", "1", 2, odd}));
    QTRY_COMPARE_WITH_TIMEOUT(station.Messages(),
                              (QStringList{ResultsLoadFailedMessage, ResultsNoFileMessage}), 10000);
    QTest::qWait(500);
    QCOMPARE(ReadFileBytes(odd), oddBytes);
    QCOMPARE(int(DevState.Telemetry.EeRecCount), preload);

    const QString results = station.Path(QStringLiteral("results.txt"));
    SetSaveDialogHandler([&](SaveDialogSpec&) { return std::optional<QString>(results); });
    QTest::mouseClick(station.Window()->ui->ButtonSelfRezFile, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(station.DataLines().size(), qsizetype(preload), 15000);
    QCOMPARE(ReadFileBytes(results),
             FileOf(PreloadedLines(preload, PeriodTicks(MeasPeriodSeconds), Discharge{})));
    QCOMPARE(ReadFileBytes(odd), oddBytes);
    QCOMPARE(Entries(QFileInfo(odd).absolutePath()).filter(QStringLiteral("kvr7-save")), QStringList{});
    QVERIFY2(sim.Stop(why), qPrintable(why));
}

QTEST_MAIN(TestE2eExactlyOnce)
#include "test_e2e_exactlyonce.moc"
