#include "app/tmf.h"
#include "link/devicestate.h"
#include "platform/messagebox.h"
#include "platform/numtext.h"
#include "results/resultsfile.h"
#include "results/stationstate.h"
#include "ui_tmf.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

// The state file the real window publishes in its working folder: what it holds is what the window
// shows, it follows the station within a second, the access code never reaches it, and the close
// leaves the last state in it.
class TestTmfStationState : public QObject {
    Q_OBJECT

    QTemporaryDir workDir_;
    std::unique_ptr<TMF> window_;

    Ui::TMF& Ui() { return *window_->ui; }

    QString StatePath() const { return workDir_.filePath(StationStateFileName); }

    QByteArray StateBytes() const {
        QFile file(StatePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    StationStateRecord State() const {
        const StationStateRead read = ParseStationState(StateBytes());
        if (!read.Read) qWarning() << read.Error;
        return read.Record;
    }

    // A pass once the next write is due: the publisher writes at most once a second.
    void PassAfterASecond() {
        QTest::qWait(int(1000 + 50));
        window_->RefreshStatus();
    }

    static void StringsIn(const QJsonValue& value, QStringList& into) {
        if (value.isString()) into << value.toString();
        if (value.isObject())
            for (const QJsonValue& v : value.toObject())
                StringsIn(v, into);
        if (value.isArray())
            for (const QJsonValue& v : value.toArray())
                StringsIn(v, into);
    }

private slots:
    void initTestCase() {
        QVERIFY(workDir_.isValid());
        QVERIFY(QDir::setCurrent(workDir_.path()));
        SetMessageHandler([](const QString&) {});
        QFile code(workDir_.filePath(QStringLiteral("AccessCode.bin")));
        QVERIFY(code.open(QIODevice::WriteOnly));
        code.write("7391\r\n");
    }

    void init() {
        QFile::remove(StatePath());
        DevState = DeviceState{};
        SetStationLocale(QLocale::c());
        window_ = std::make_unique<TMF>();
        for (QTimer* timer :
             {window_->Timer_100Hz, window_->TimerRdr, window_->TimerDTest, window_->TimerConnect})
            timer->stop();
    }

    void cleanup() { window_.reset(); }

    void firstPassPublishesAtOnce() {
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
        window_->RefreshStatus();
        const StationStateRecord s = State();
        QCOMPARE(s.Sequence, 1);
        QVERIFY(!s.Closed);
        QCOMPARE(s.Pid, QCoreApplication::applicationPid());
        QCOMPARE(QDir(s.Folder).canonicalPath(), QDir(workDir_.path()).canonicalPath());
        QVERIFY(!s.LinkUp);
        QCOMPARE(s.Mode, -1);
        QCOMPARE(s.ModeText, QStringLiteral("?"));
        QCOMPARE(s.TestStateText, QStringLiteral("?"));
        QVERIFY(!s.RecordsWaiting);
        QVERIFY(!s.ClockDays);
        QCOMPARE(s.Readings, 0);
        QVERIFY(!s.First);
        QCOMPARE(s.ResultsFile, QString());
        QVERIFY(s.Written >= before && s.Written <= QDateTime::currentDateTime());
        // The link has been down since the station started.
        QCOMPARE(s.LinkSince, s.Started);
        // No temporary is left beside it.
        QCOMPARE(
            QDir(workDir_.path()).entryList({QStringLiteral("kvr7-state.json*")}, QDir::Files | QDir::Hidden),
            QStringList{StationStateFileName});
    }

    void followsTheWindow() {
        window_->RefreshStatus();
        DevState.Link.LinkAlive = true;
        DevState.Telemetry.DevMode = 2;
        DevState.Telemetry.TestRunning = true;
        DevState.Telemetry.EeRecCount = 4;
        DevState.Telemetry.DevTicks = 15625LL * 86400;
        DevState.Link.RecordWaitReason = RecordWait::NoFile;
        const QDateTime changed = QDateTime::currentDateTime().addMSecs(-1);
        window_->RefreshStatus();
        // Within the second after the first write: not yet.
        QCOMPARE(State().Sequence, 1);
        PassAfterASecond();
        StationStateRecord s = State();
        QCOMPARE(s.Sequence, 2);
        QVERIFY(s.LinkUp);
        // The time of the change, not of the write a second later.
        QVERIFY(s.LinkSince >= changed && s.LinkSince < changed.addMSecs(500));
        QCOMPARE(s.Mode, 2);
        QCOMPARE(s.ModeText, Ui().LabelModeState->text());
        QCOMPARE(s.ModeText, QStringLiteral("В РАБОТЕ"));
        QCOMPARE(s.TestStateText, QStringLiteral("ВЫПОЛНЯЕТСЯ"));
        QCOMPARE(s.RecordsWaiting, 4);
        QCOMPARE(s.WaitReason, QStringLiteral("no_file"));
        QCOMPARE(s.ClockDays, 1.0);
        const QDateTime running = s.ModeSince;

        // A measurement is a moment of the running test: the mode shows it, the time since stays.
        DevState.Telemetry.DevMode = 3;
        DevState.Telemetry.EeRecCount = 0;
        DevState.Link.RecordWaitReason = RecordWait::None;
        PassAfterASecond();
        s = State();
        QCOMPARE(s.Mode, 3);
        QCOMPARE(s.ModeText, QStringLiteral("ИЗМЕРЕНИЕ"));
        QCOMPARE(s.ModeSince, running);
        QCOMPARE(s.RecordsWaiting, 0);
        QCOMPARE(s.WaitReason, QStringLiteral("none"));

        // Only the clock moved: nothing to publish until the heartbeat.
        DevState.Telemetry.DevTicks += 15625;
        PassAfterASecond();
        QCOMPARE(State().Sequence, 3);
    }

    void readingsOfTheList() {
        const QStringList lines{ResultsHeader, QStringLiteral("0.50000000 2.200"),
                                QStringLiteral("a note typed into the file"),
                                QStringLiteral("0.75000000 2.150"), QStringLiteral("1.00000000 2.100")};
        Ui().MemoSelfRez->SetLines(lines);
        window_->RefreshStatus();
        StationStateRecord s = State();
        QCOMPARE(s.Readings, 3);
        QCOMPARE(s.ReadingsThisRun, 0);
        QCOMPARE(s.First->Days, 0.5);
        QCOMPARE(s.First->Volts, 2.2);
        QCOMPARE(s.Last->Days, 1.0);
        QCOMPARE(s.Last->Volts, 2.1);
        // Without a live frame in this run the station cannot date them.
        QVERIFY(!s.Last->Calendar.isValid());

        Ui().MemoSelfRez->Add(QStringLiteral("1.25000000 2.050"));
        PassAfterASecond();
        s = State();
        QCOMPARE(s.Readings, 4);
        QCOMPARE(s.Last->Volts, 2.05);

        // A new list (a start, another file) is read anew.
        Ui().MemoSelfRez->SetLines({ResultsHeader, QStringLiteral("3.00000000 1.900")});
        PassAfterASecond();
        s = State();
        QCOMPARE(s.Readings, 1);
        QCOMPARE(s.First->Days, 3.0);
        QCOMPARE(s.Last->Days, 3.0);
    }

    void accessCodeNeverPublished() {
        DevState.Link.LinkAlive = true;
        DevState.Telemetry.DevMode = 1;
        window_->RefreshStatus();
        Ui().EditPASSWORD->setText(QStringLiteral("7391"));
        window_->RefreshStatus();
        Ui().RadioB_HAND->setChecked(true);
        PassAfterASecond();
        const StationStateRecord s = State();
        QCOMPARE(s.TestStateText, QStringLiteral("ВРУЧНУЮ"));
        QStringList strings;
        StringsIn(QJsonDocument::fromJson(StateBytes()).object(), strings);
        QVERIFY(!strings.isEmpty());
        for (const QString& text : strings)
            QVERIFY2(!text.contains(QStringLiteral("7391")), qPrintable(text));
    }

    void closeLeavesTheLastState() {
        window_->RefreshStatus();
        const qint64 before = State().Sequence;
        window_->close();
        const StationStateRecord s = State();
        QVERIFY(s.Closed);
        QCOMPARE(s.Sequence, before + 1);
    }
};

QTEST_MAIN(TestTmfStationState)
#include "test_stationstate.moc"
