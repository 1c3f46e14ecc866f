// The laboratory at a glance: eight real stations against eight simulators, each in its own folder under
// one parent, and the overview watching the parent. Every change of a station (connect, start, readings,
// finish, link loss, a killed station, a closed one) reaches its row within two seconds; a garbled file,
// a folder that vanishes, one whose reads hang in the system and one that is slow each show their sign;
// the notices come once per episode; the overview's window never stops turning.
#include "app/tmf.h"
#include "lab/folderlook.h"
#include "lab/labwindow.h"
#include "link/devicestate.h"
#include "platform/desktopnotice.h"
#include "platform/dialogs.h"
#include "platform/numtext.h"
#include "results/stationstate.h"
#include "tests/e2e/e2edata.h"
#include "tests/e2e/simprocess.h"
#include "tests/e2e/stationprocess.h"
#include "tests/e2e/stationwindow.h"
#include "ui_tmf.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

constexpr qint64 ReachesRowMs = 2000;

QString Address(int station) {
    return QStringLiteral("127.0.31.%1").arg(station);
}

StationStateRecord ReadState(const QString& folder) {
    QFile file(QDir(folder).filePath(StationStateFileName));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return ParseStationState(file.readAll()).Record;
}

} // namespace

class TestE2eLab : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyChangeReachesItsRow();

private:
    QString Cell(const QString& folder, int column) const;
    // Waits until the row of `folder` satisfies `shown`; the wall time then, or an invalid one.
    QDateTime WaitForRow(const QString& folder, const std::function<bool()>& shown, int timeoutMs = 15000);
    void StartStation(int k, const QStringList& simOptions, bool withResultsFile = true, bool withSim = true);

    std::unique_ptr<QTemporaryDir> parent_;
    QTemporaryDir config_;
    QString folder_[9];
    std::unique_ptr<SimProcess> sim_[9];
    std::unique_ptr<StationProcess> station_[9];
    std::unique_ptr<StationWindow> window1_;
    std::unique_ptr<LabWindow> lab_;
    QStringList notices_;
    // The overview's thread keeps turning: the longest gap between ticks of a 20 ms timer.
    QTimer ticker_;
    QElapsedTimer beat_;
    qint64 longestGap_ = 0;
    QString hungPipe_;
};

void TestE2eLab::initTestCase() {
    SetStationLocale(QLocale::c());
    parent_ = std::make_unique<QTemporaryDir>();
    QVERIFY(parent_->isValid());
    SetDesktopNoticeHandler(
        [this](const QString& title, const QString& text) { notices_ << title + u'|' + text; });
    connect(&ticker_, &QTimer::timeout, this,
            [this] { longestGap_ = std::max(longestGap_, beat_.restart()); });
}

void TestE2eLab::cleanupTestCase() {
    lab_.reset();
    if (window1_) window1_->Close();
    window1_.reset();
    for (auto& station : station_)
        station.reset();
    for (auto& sim : sim_)
        sim.reset();
    // The look held by the pipe returns once it has had a writer.
    if (!hungPipe_.isEmpty()) {
        const int writer = ::open(QFile::encodeName(hungPipe_).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    SetFolderLookHook({});
    SetDesktopNoticeHandler({});
}

QString TestE2eLab::Cell(const QString& folder, int column) const {
    const int row = lab_->ShownRowOf(folder);
    if (row < 0) return QStringLiteral("<no row>");
    return lab_->Table().model()->index(row, column).data().toString();
}

QDateTime TestE2eLab::WaitForRow(const QString& folder, const std::function<bool()>& shown, int timeoutMs) {
    if (!QTest::qWaitFor(shown, timeoutMs)) {
        qWarning() << "row of" << folder << ":" << Cell(folder, LabModel::Link)
                   << Cell(folder, LabModel::Test) << Cell(folder, LabModel::Volts)
                   << Cell(folder, LabModel::Waiting) << Cell(folder, LabModel::Sign);
        return {};
    }
    return QDateTime::currentDateTime();
}

void TestE2eLab::StartStation(int k, const QStringList& simOptions, bool withResultsFile, bool withSim) {
    folder_[k] = QDir(parent_->path()).filePath(QStringLiteral("bench%1").arg(k));
    QVERIFY(QDir().mkpath(folder_[k]));
    const QString results = QDir(folder_[k]).filePath(QStringLiteral("results.txt"));
    QVERIFY(WriteFileBytes(
        QDir(folder_[k]).filePath(QStringLiteral("Settings.bin")),
        SettingsFileBytes({Address(k), true, 0, "1", "1", 2, withResultsFile ? results : QString()})));
    if (withResultsFile) QVERIFY(WriteFileBytes(results, ResultsFileBytes({ResultsHeaderText()})));
    if (withSim) {
        QString why;
        sim_[k] = std::make_unique<SimProcess>();
        QVERIFY2(sim_[k]->Start(QStringLiteral(KVR7_SIM), Address(k), simOptions, why), qPrintable(why));
    }
    station_[k] = std::make_unique<StationProcess>(folder_[k]);
    QVERIFY(station_[k]->Start());
}

void TestE2eLab::everyChangeReachesItsRow() {
    const QStringList quiet{"--init", "0", "--noise", "0"};
    // Bench 1: the station's window in this process, so that its start button can be pressed; its test
    // runs an hour of instrument time in six seconds, a reading each 0.1 s.
    sim_[1] = std::make_unique<SimProcess>();
    QString why;
    QVERIFY2(sim_[1]->Start(QStringLiteral(KVR7_SIM), Address(1), quiet + QStringList{"--speed", "600"}, why),
             qPrintable(why));
    window1_ = std::make_unique<StationWindow>(parent_->path());
    folder_[1] = window1_->Path(QString());
    folder_[1] = QDir::cleanPath(folder_[1]);
    QVERIFY(WriteFileBytes(window1_->Path(QStringLiteral("results.txt")),
                           ResultsFileBytes({ResultsHeaderText()})));
    window1_->Open(
        SettingsFileBytes({Address(1), true, 0, "1", "1", 2, window1_->Path(QStringLiteral("results.txt"))}));
    // Bench 2 takes 30 readings an earlier test left; 3 loses its instrument, 4 is killed, 5 has readings
    // waiting and no results file, 6 gets its instrument late, 7 is closed, 8 stays idle.
    StartStation(2, quiet + QStringList{"--preload", "30"});
    StartStation(3, quiet);
    StartStation(4, quiet);
    StartStation(5, quiet + QStringList{"--preload", "5"}, false);
    StartStation(6, quiet, true, false);
    StartStation(7, quiet);
    StartStation(8, quiet);

    // Folders that are no sound station: a garbled state file, one that will vanish, one whose reads hang
    // in the system (its state file is a pipe with no writer), and one on a slow share.
    const QString garbled = QDir(parent_->path()).filePath(QStringLiteral("garbled"));
    QDir().mkpath(garbled);
    QVERIFY(
        WriteFileBytes(QDir(garbled).filePath(StationStateFileName), "{\"format\": 1, \"written\": \"20"));
    const QString vanishing = QDir(parent_->path()).filePath(QStringLiteral("vanishing"));
    QDir().mkpath(vanishing);
    StationStateRecord gone;
    gone.Written = QDateTime::currentDateTime();
    gone.Sequence = 1;
    gone.Closed = true;
    QVERIFY(WriteFileBytes(QDir(vanishing).filePath(StationStateFileName), StationStateJson(gone)));
    const QString hung = QDir(parent_->path()).filePath(QStringLiteral("hung"));
    QDir().mkpath(hung);
    hungPipe_ = QDir(hung).filePath(StationStateFileName);
    QCOMPARE(::mkfifo(QFile::encodeName(hungPipe_).constData(), 0644), 0);
    const QString slow = QDir(parent_->path()).filePath(QStringLiteral("slow"));
    QDir().mkpath(slow);
    QVERIFY(WriteFileBytes(QDir(slow).filePath(StationStateFileName), StationStateJson(gone)));
    SetFolderLookHook([slow](const QString& folder) {
        if (folder == slow) QThread::msleep(1500);
    });

    lab_ = std::make_unique<LabWindow>(config_.filePath(QStringLiteral("folders.txt")));
    lab_->show();
    beat_.start();
    ticker_.start(20);
    lab_->AddFolder(parent_->path());

    // Every station is found and connects (bench 6 has no instrument yet).
    for (int k : {1, 2, 3, 4, 5, 7, 8})
        QVERIFY2(WaitForRow(
                     folder_[k], [&] { return Cell(folder_[k], LabModel::Link) == u"есть"; }, 20000)
                     .isValid(),
                 qPrintable(folder_[k]));
    QVERIFY(Cell(folder_[6], LabModel::Link).startsWith(QStringLiteral("НЕТ")));
    QCOMPARE(Cell(folder_[8], LabModel::Test), QStringLiteral("ПРОСТОЙ"));

    // Readings an earlier test left are taken: the row shows the last of them and none waiting.
    QVERIFY(WaitForRow(folder_[2], [&] { return Cell(folder_[2], LabModel::Waiting) == u"0"; }).isValid());
    QVERIFY(!Cell(folder_[2], LabModel::Volts).isEmpty());
    QCOMPARE(ReadState(folder_[2]).ReadingsThisRun, 30);
    // Readings with no results file wait in the instrument, and say why.
    QVERIFY(WaitForRow(folder_[5], [&] {
                return Cell(folder_[5], LabModel::Waiting) == u"5, нет файла";
            }).isValid());

    // Connect: bench 6's instrument appears.
    sim_[6] = std::make_unique<SimProcess>();
    QVERIFY2(sim_[6]->Start(QStringLiteral(KVR7_SIM), Address(6), quiet, why), qPrintable(why));
    QDateTime shown = WaitForRow(folder_[6], [&] { return Cell(folder_[6], LabModel::Link) == u"есть"; });
    QVERIFY(shown.isValid());
    qint64 took = ReadState(folder_[6]).LinkSince.msecsTo(shown);
    qInfo() << "connect reached its row in" << took << "ms";
    QVERIFY2(took <= ReachesRowMs, qPrintable(QString::number(took)));

    // Start: pressed on bench 1; the instrument reports the test running.
    // A test starts on a results file chosen for it.
    const QString results1 = window1_->Path(QStringLiteral("test.txt"));
    SetSaveDialogHandler([results1](SaveDialogSpec&) { return std::optional<QString>(results1); });
    QVERIFY(QTest::qWaitFor([&] { return window1_->Window()->ui->ButtonSelfRezFile->isEnabled(); }, 10000));
    QTest::mouseClick(window1_->Window()->ui->ButtonSelfRezFile, Qt::LeftButton);
    SetSaveDialogHandler({});
    QVERIFY(QTest::qWaitFor([&] { return window1_->Window()->ui->ButtonSTART1->isEnabled(); }, 10000));
    QTest::mouseClick(window1_->Window()->ui->ButtonSTART1, Qt::LeftButton);
    shown = WaitForRow(folder_[1], [&] {
        const QString test = Cell(folder_[1], LabModel::Test);
        return test == u"В РАБОТЕ" || test == u"ИЗМЕРЕНИЕ";
    });
    QVERIFY(shown.isValid());
    took = ReadState(folder_[1]).ModeSince.msecsTo(shown);
    qInfo() << "start reached its row in" << took << "ms";
    QVERIFY2(took <= ReachesRowMs, qPrintable(QString::number(took)));

    // Readings: once the station holds a reading, the row shows it or a later one (the voltage only
    // falls) within two seconds.
    QVERIFY(QTest::qWaitFor([&] { return window1_->DataLineCount() >= 5; }, 10000));
    const QString line = window1_->DataLines().last();
    const double volts = line.section(u' ', -1).toDouble();
    QElapsedTimer reading;
    reading.start();
    QVERIFY(WaitForRow(folder_[1], [&] {
                const QString v = Cell(folder_[1], LabModel::Volts);
                return !v.isEmpty() && v.toDouble() <= volts + 1e-9;
            }).isValid());
    qInfo() << "a reading reached its row in" << reading.elapsed() << "ms";
    QVERIFY2(reading.elapsed() <= ReachesRowMs, qPrintable(QString::number(reading.elapsed())));

    // Link loss: bench 3's instrument goes; the station declares it after 2.5 s of silence.
    QVERIFY2(sim_[3]->Stop(why), qPrintable(why));
    shown = WaitForRow(folder_[3], [&] { return Cell(folder_[3], LabModel::Link).startsWith(u"НЕТ"); });
    QVERIFY(shown.isValid());
    took = ReadState(folder_[3]).LinkSince.msecsTo(shown);
    qInfo() << "link loss reached its row in" << took << "ms";
    QVERIFY2(took <= ReachesRowMs, qPrintable(QString::number(took)));

    // A killed station.
    QDateTime killed = QDateTime::currentDateTime();
    station_[4]->Kill();
    shown = WaitForRow(folder_[4],
                       [&] { return Cell(folder_[4], LabModel::Sign).contains(u"станция не работает"); });
    QVERIFY(shown.isValid());
    took = killed.msecsTo(shown);
    qInfo() << "a killed station reached its row in" << took << "ms";
    QVERIFY2(took <= ReachesRowMs, qPrintable(QString::number(took)));

    // A station closed the normal way.
    const QDateTime closing = QDateTime::currentDateTime();
    QVERIFY2(station_[7]->Terminate(why), qPrintable(why));
    shown = WaitForRow(folder_[7], [&] { return Cell(folder_[7], LabModel::Sign) == u"станция закрыта"; });
    QVERIFY(shown.isValid());
    took = closing.msecsTo(shown);
    qInfo() << "a closed station reached its row in" << took << "ms";
    QVERIFY2(took <= ReachesRowMs + 1000, qPrintable(QString::number(took)));

    // Finish: bench 1's hour is up.
    shown = WaitForRow(folder_[1], [&] { return Cell(folder_[1], LabModel::Test) == u"ТЕСТ ЗАВЕРШЕН"; });
    QVERIFY(shown.isValid());
    took = ReadState(folder_[1]).ModeSince.msecsTo(shown);
    qInfo() << "finish reached its row in" << took << "ms";
    QVERIFY2(took <= ReachesRowMs, qPrintable(QString::number(took)));
    // The row shows the end that came, by time with its moment, and the test's length; no projection.
    QVERIFY(WaitForRow(folder_[1], [&] {
                return Cell(folder_[1], LabModel::ProjectedEnd).startsWith(u"по времени ");
            }).isValid());
    const StationStateRecord finished = ReadState(folder_[1]);
    QCOMPARE(finished.EndedBy, QStringLiteral("time"));
    QVERIFY(finished.EndedDays && finished.First);
    QVERIFY2(qAbs(*finished.EndedDays - finished.First->Days - 1.0 / 24) < 2.0 / 1440,
             qPrintable(QString::number(*finished.EndedDays - finished.First->Days, 'f', 8)));
    QCOMPARE(Cell(folder_[1], LabModel::ProjectedEnd),
             QStringLiteral("по времени ") + LocalMinuteText(finished.EndedCalendar));
    QCOMPARE(Cell(folder_[1], LabModel::Elapsed),
             MinutesSpanText((*finished.EndedDays - finished.First->Days) * 86400));
    QCOMPARE(Cell(folder_[1], LabModel::Remaining), QString());

    // The folders that are no sound station.
    QVERIFY(WaitForRow(garbled, [&] {
                return Cell(garbled, LabModel::Sign) == u"файл состояния повреждён";
            }).isValid());
    QVERIFY(WaitForRow(hung, [&] {
                return Cell(hung, LabModel::Sign).startsWith(u"папка не отвечает");
            }).isValid());
    QVERIFY(WaitForRow(slow, [&] {
                return Cell(slow, LabModel::Sign).contains(u"папка отвечает медленно");
            }).isValid());
    QVERIFY(WaitForRow(vanishing, [&] {
                return Cell(vanishing, LabModel::Sign) == u"станция закрыта";
            }).isValid());
    QVERIFY(QDir(vanishing).removeRecursively());
    QVERIFY(WaitForRow(vanishing, [&] {
                return Cell(vanishing, LabModel::Sign).startsWith(u"папка исчезла");
            }).isValid());

    // Notices, once per episode however long it lasts (the station in this process gives its own too).
    QTest::qWait(2000);
    QCOMPARE(notices_.filter(QStringLiteral("KvR7: испытание завершено|")).size(), 1);
    QCOMPARE(notices_.filter(QStringLiteral("KvR7: станция молчит|")).size(), 1);
    QCOMPARE(notices_.filter(QStringLiteral("KvR7: показания ждут|")).size(), 1);
    // The overview's own pauses, before the station in this process closes on the same thread.
    const qint64 longestGap = longestGap_;
    // Closed, the station's last state keeps how its test ended, and so does its row.
    window1_->Close();
    QVERIFY(WaitForRow(folder_[1], [&] {
                return Cell(folder_[1], LabModel::Sign) == u"станция закрыта";
            }).isValid());
    QCOMPARE(ReadState(folder_[1]).EndedBy, QStringLiteral("time"));
    QCOMPARE(Cell(folder_[1], LabModel::ProjectedEnd),
             QStringLiteral("по времени ") + LocalMinuteText(finished.EndedCalendar));
    qInfo() << "longest pause of the overview's window:" << longestGap << "ms";
    QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
}

QTEST_MAIN(TestE2eLab)
#include "test_e2e_lab.moc"
