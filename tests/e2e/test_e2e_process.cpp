// The kvr7-station program itself, as an operator runs it: started in a folder whose Settings.bin
// names the instrument with automatic connection and a results file, it takes what the instrument
// holds; SIGTERM ends it the normal way, keeping the settings and every record it acknowledged.
#include "platform/childprocess.h"
#include "platform/folderlock.h"
#include "tests/e2e/e2edata.h"
#include "tests/e2e/simprocess.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

using namespace e2e;

namespace {

constexpr double MeasPeriodSeconds = 60.0;

std::optional<QStringList> ResultsDataLines(const QString& path) {
    return e2e::ResultsDataLines(ReadFileBytes(path));
}

qsizetype DataLineCount(const QString& path) {
    return ResultsDataLineCount(path);
}

} // namespace

class TestE2eProcess : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void takesEveryPreloadedRecord();
    void sigtermDuringUploadKeepsWhatWasAcknowledged();
    void sigtermWhileAStartUpMessageWaits();

private:
    // Prepares the folder and starts the station in it.
    bool StartStation(const QString& address, QString& why);
    bool LaunchStation(QString& why);
    // SIGTERM; true once the station has exited normally with code 0.
    bool TerminateStation(QString& why);

    std::unique_ptr<QTemporaryDir> dir_;
    QString resultsFile_;
    QProcess station_;
    QByteArray stationOutput_;
};

void TestE2eProcess::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    resultsFile_ = dir_->filePath(QStringLiteral("results.txt"));
    stationOutput_.clear();
}

void TestE2eProcess::cleanup() {
    if (station_.state() != QProcess::NotRunning) {
        station_.kill();
        station_.waitForFinished(5000);
    }
    station_.disconnect();
    dir_.reset();
}

bool TestE2eProcess::StartStation(const QString& address, QString& why) {
    if (!WriteFileBytes(dir_->filePath(QStringLiteral("Settings.bin")),
                        SettingsFileBytes({address, true, 0, "1", "1", 2, resultsFile_})) ||
        !WriteFileBytes(resultsFile_, ResultsFileBytes({ResultsHeaderText()}))) {
        why = QStringLiteral("cannot prepare the station's folder");
        return false;
    }
    return LaunchStation(why);
}

bool TestE2eProcess::LaunchStation(QString& why) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    station_.setProcessEnvironment(environment);
    station_.setWorkingDirectory(dir_->path());
    station_.setProcessChannelMode(QProcess::MergedChannels);
    EndWithThisProcess(station_);
    connect(&station_, &QProcess::readyRead, this, [this] { stationOutput_ += station_.readAll(); });
    station_.start(ProgramPath(QStringLiteral(KVR7_STATION)), {});
    if (station_.waitForStarted(10000)) return true;
    why = QStringLiteral("the station did not start: %1").arg(station_.errorString());
    return false;
}

bool TestE2eProcess::TerminateStation(QString& why) {
    AskToEnd(station_, SIGTERM);
    if (!QTest::qWaitFor([this] { return station_.state() == QProcess::NotRunning; }, 15000)) {
        why = QStringLiteral("the station did not end on SIGTERM");
        return false;
    }
    stationOutput_ += station_.readAll();
    if (station_.exitStatus() == QProcess::NormalExit && station_.exitCode() == 0) return true;
    why = QStringLiteral("the station ended with code %1 (%2): %3")
              .arg(station_.exitCode())
              .arg(station_.exitStatus() == QProcess::NormalExit ? "normal exit" : "crash")
              .arg(QString::fromLocal8Bit(stationOutput_.right(3000)));
    return false;
}

void TestE2eProcess::takesEveryPreloadedRecord() {
    const QString address = QStringLiteral("127.0.0.230");
    const int preload = 50;
    SimProcess sim;
    QString why;
    QVERIFY2(sim.Start(QStringLiteral(KVR7_SIM), address,
                       {"--preload", QString::number(preload), "--meas-period",
                        QString::number(MeasPeriodSeconds), "--noise", "0", "--init", "0"},
                       why),
             qPrintable(why));
    QVERIFY2(StartStation(address, why), qPrintable(why));

    QTRY_COMPARE_WITH_TIMEOUT(DataLineCount(resultsFile_), qsizetype(preload), 20000);
    QTest::qWait(300);
    QCOMPARE(ResultsDataLines(resultsFile_),
             std::optional(PreloadedLines(preload, PeriodTicks(MeasPeriodSeconds), Discharge{})));

    QVERIFY2(TerminateStation(why), qPrintable(why));
    const std::optional<QStringList> settings = CrLfLines(ReadFileBytes(dir_->filePath("Settings.bin")));
    QVERIFY(settings);
    QCOMPARE(settings->size(), 12);
    QCOMPARE(settings->at(0), address);
    QCOMPARE(settings->at(1), QStringLiteral("1"));
    // With nothing left in the instrument and no test running, the file is no longer the test's.
    QCOMPARE(settings->at(10), QString());

    QVERIFY2(sim.Stop(why), qPrintable(why));
    QCOMPARE(sim.Summary().RecordsAcknowledged, qint64(preload));
}

void TestE2eProcess::sigtermDuringUploadKeepsWhatWasAcknowledged() {
    const QString address = QStringLiteral("127.0.0.231");
    // At most one record per 5 ms tick: a thousand take seconds, so the signal comes mid-way.
    const int preload = 1000;
    const QString commandLog = dir_->filePath(QStringLiteral("commands.log"));
    SimProcess sim;
    QString why;
    QVERIFY2(
        sim.Start(QStringLiteral(KVR7_SIM), address,
                  {"--preload", QString::number(preload), "--meas-period", QString::number(MeasPeriodSeconds),
                   "--noise", "0", "--init", "0", "--log-commands", commandLog},
                  why),
        qPrintable(why));
    QVERIFY2(StartStation(address, why), qPrintable(why));

    QTRY_VERIFY_WITH_TIMEOUT(DataLineCount(resultsFile_) >= 20, 20000);
    QVERIFY2(TerminateStation(why), qPrintable(why));

    const std::optional<QStringList> settings = CrLfLines(ReadFileBytes(dir_->filePath("Settings.bin")));
    QVERIFY(settings);
    QCOMPARE(settings->size(), 12);
    QCOMPARE(settings->at(0), address);
    // The upload was cut short: the file is still the one of the records left in the instrument.
    QCOMPARE(settings->at(10), resultsFile_);

    QVERIFY2(sim.Stop(why), qPrintable(why));
    const qint64 acknowledged = sim.Summary().RecordsAcknowledged;
    const std::optional<QStringList> lines = ResultsDataLines(resultsFile_);
    QVERIFY(lines);
    QVERIFY2(lines->size() < preload, "the signal came after the upload");
    // Every acknowledged record is in the file; the one being taken when the signal came may be there
    // without its acknowledgement having gone out.
    QVERIFY2(lines->size() >= acknowledged && lines->size() <= acknowledged + 1,
             qPrintable(QStringLiteral("%1 lines, %2 acknowledged").arg(lines->size()).arg(acknowledged)));
    QCOMPARE(*lines, PreloadedLines(int(lines->size()), PeriodTicks(MeasPeriodSeconds), Discharge{}));

    int highestEcho = 0;
    for (const CommandBytes& frame : ReadCommandLog(commandLog))
        highestEcho = std::max(highestEcho, int(EchoedIndex(frame)));
    QCOMPARE(qint64(highestEcho), acknowledged);
    qInfo("SIGTERM after %lld of %d records; %lld acknowledged", qint64(lines->size()), preload,
          acknowledged);
}

// A signal while a message of the start-up waits for the operator closes it, and the station ends the
// normal way: with the window built, closing it writes Settings.bin.
void TestE2eProcess::sigtermWhileAStartUpMessageWaits() {
    QString why;
    QVERIFY2(LaunchStation(why), qPrintable(why));
    // The message is up some time after the station took the folder; a signal that comes before it ends
    // the station all the same.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir_->filePath(FolderLock::FileName)), 20000);
    QTest::qWait(1500);
    QVERIFY(station_.state() == QProcess::Running);
    AskToEnd(station_, SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(station_.state() == QProcess::NotRunning, 15000);
    QCOMPARE(station_.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station_.exitCode(), 0);

    const std::optional<QStringList> lines =
        CrLfLines(ReadFileBytes(dir_->filePath(QStringLiteral("Settings.bin"))));
    QVERIFY(lines);
    QCOMPARE(*lines, QStringList({"", "0", "-1", "1", "1", "2", "0", "0", "8421504", "65280", "", "0"}));
}

QTEST_MAIN(TestE2eProcess)
#include "test_e2e_process.moc"
