#include "lab/labmodel.h"
#include "lab/notices.h"
#include "lab/stationrow.h"
#include "platform/numtext.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

// A row of the overview from what it knows of a station: the signs that need a person, with the last
// state still shown under a fault of the folder, and every age taken from the station's own times and the
// overview's clock, never from comparing the two machines' clocks.
class TestStationRow : public QObject {
    Q_OBJECT

    // The station's clock is set three hours and a bit off the overview's: nothing may depend on it.
    static QDateTime StationNow() {
        return QDateTime::fromString(QStringLiteral("2031-05-01T12:00:00.000+03:00"), Qt::ISODateWithMs);
    }

    static StationStateRecord Running() {
        const QDateTime now = StationNow();
        StationStateRecord s;
        s.Version = QStringLiteral("1.0");
        s.Pid = 100;
        s.Host = QStringLiteral("bench");
        s.Address = QStringLiteral("192.168.0.12");
        s.LinkUp = true;
        s.LinkSince = now.addSecs(-3600);
        s.Mode = 2;
        s.ModeText = QStringLiteral("В РАБОТЕ");
        s.TestStateText = QStringLiteral("ВЫПОЛНЯЕТСЯ");
        s.ClockDays = 10.5 + 50.0 / 86400;
        s.EndVolts = 1.0;
        s.EndDays = 2.0;
        s.Readings = 100;
        s.First = StateReading{10.0, 2.2, now.addSecs(-43200)};
        s.Last = StateReading{10.49, 2.05, now.addSecs(-595)};
        s.RecordsWaiting = 0;
        s.Verdict = QStringLiteral("projected");
        s.ProjectedDays = 11.5;
        s.Written = now;
        s.Sequence = 7;
        return s;
    }

    // A station whose state was seen `sinceSeenMs` ago, looked at just now.
    static WatchedStation Watched(const StationStateRecord& state, qint64 nowMs, qint64 sinceSeenMs) {
        WatchedStation w;
        w.Folder = QStringLiteral("/lab/bench2");
        w.FolderName = QStringLiteral("bench2");
        w.State = state;
        w.SequenceSeenMs = nowMs - sinceSeenMs;
        w.Looked = true;
        w.LastLook = FolderLook::Kind::Unchanged;
        w.LastLookMs = nowMs;
        w.LastLookTookMs = 3;
        return w;
    }

    // A process id that runs on no machine here: above any id Linux or Windows gives.
    static constexpr qint64 NoSuchPid = 2'000'000'000;

    QTemporaryDir dir_;

    // As the station writes it: whole, under its name in one step.
    static bool Publish(const QString& folder, const StationStateRecord& state) {
        const QString path = QDir(folder).filePath(StationStateFileName);
        QFile file(path + QStringLiteral(".new"));
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly)) return false;
        file.write(StationStateJson(state));
        file.close();
        QFile::remove(path);
        return QFile::rename(path + QStringLiteral(".new"), path);
    }

    // Until the monitor has read the state with `sequence` and looked at the file again since, unchanged:
    // the look that finds the file as it was is the one that checks the process of the state it holds.
    static bool ReadAndLookedAgain(const LabMonitor& monitor, const QString& folder, qint64 sequence) {
        const int row = monitor.RowOf(folder);
        if (row < 0) return false;
        const WatchedStation& s = monitor.Rows()[std::size_t(row)].Station;
        return s.State && s.State->Sequence == sequence && s.LastLook == FolderLook::Kind::Unchanged;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        SetStationLocale(QLocale::c());
    }

    void runningTest() {
        const qint64 now = 1'000'000;
        const StationRowView v = PresentStation(Watched(Running(), now, 10'000), now);
        QCOMPARE(v.Name, QStringLiteral("bench2"));
        QCOMPARE(v.Instrument, QStringLiteral("192.168.0.12"));
        QCOMPARE(v.Link, QStringLiteral("есть"));
        QCOMPARE(v.Test, QStringLiteral("В РАБОТЕ"));
        QCOMPARE(v.Volts, QStringLiteral("2.050"));
        // 9 min 55 s old when written, 10 s more since the overview saw it.
        QCOMPARE(v.Age, QStringLiteral("10 мин"));
        // Half a day and 50 s on the instrument's clock when written, 10 s since.
        QCOMPARE(v.Elapsed, QStringLiteral("12 ч 01 мин"));
        QCOMPARE(v.Remaining, QStringLiteral("1 сут 11 ч"));
        QCOMPARE(v.ProjectedEnd, QStringLiteral("через 23 ч 59 мин"));
        QCOMPARE(v.Waiting, QStringLiteral("0"));
        QCOMPARE(v.Sign, QString());
        QCOMPARE(v.Level, Attention::None);
        QVERIFY(!v.Finished && !v.Silent && !v.LinkDownLong && !v.ReadingsWaiting);
        // A measurement is a moment of the running test: the row stays as it is.
        StationStateRecord measuring = Running();
        measuring.Mode = 3;
        measuring.ModeText = QStringLiteral("ИЗМЕРЕНИЕ");
        QCOMPARE(PresentStation(Watched(measuring, now, 10'000), now), v);
    }

    // "Not reached" holds only up to the projection's horizon, and the row says up to when.
    void notReached_data() {
        QTest::addColumn<bool>("horizon");
        QTest::addColumn<bool>("dated");
        QTest::addColumn<QString>("end");
        QTest::newRow("for ever") << false << false << "не достигнет";
        QTest::newRow("horizon on the calendar")
            << true << true << "не достигнет до " + LocalMinuteText(StationNow().addDays(2));
        QTest::newRow("horizon undated") << true << false << "не достигнет в ближайшие 1 сут 23 ч";
    }
    void notReached() {
        QFETCH(bool, horizon);
        QFETCH(bool, dated);
        QFETCH(QString, end);
        StationStateRecord s = Running();
        s.Verdict = QStringLiteral("not_reached");
        s.ProjectedDays.reset();
        if (horizon) s.HorizonDays = 12.5;
        if (dated) s.HorizonCalendar = StationNow().addDays(2);
        // The round trip through the file keeps the horizon.
        const StationStateRead back = ParseStationState(StationStateJson(s));
        QVERIFY(back.Read);
        const qint64 now = 1'000'000;
        QCOMPARE(PresentStation(Watched(back.Record, now, 10'000), now).ProjectedEnd, end);
    }

    void signs_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("sign");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("dataStillShown");
        QTest::newRow("folder hangs") << 0 << "папка не отвечает 7 с" << int(Attention::Act) << true;
        QTest::newRow("folder vanished") << 1 << "папка исчезла" << int(Attention::Act) << true;
        QTest::newRow("state file garbled") << 2 << "файл состояния повреждён" << int(Attention::Act) << true;
        QTest::newRow("state file gone")
            << 3 << "в папке нет файла состояния станции" << int(Attention::Act) << true;
        QTest::newRow("slow share") << 4 << "папка отвечает медленно: 2.5 с" << int(Attention::Look) << true;
        QTest::newRow("process gone") << 5 << "станция не работает" << int(Attention::Act) << true;
        QTest::newRow("silent") << 6 << "станция молчит < 1 мин" << int(Attention::Act) << true;
        QTest::newRow("closed") << 7 << "станция закрыта" << int(Attention::None) << true;
        QTest::newRow("link down") << 8 << "нет связи с прибором" << int(Attention::Act) << false;
        QTest::newRow("no file") << 9 << "показания ждут файла" << int(Attention::Act) << true;
        QTest::newRow("cannot write") << 10 << "показания ждут записи" << int(Attention::Act) << true;
        QTest::newRow("finished") << 11 << "испытание завершено" << int(Attention::Look) << true;
        QTest::newRow("criterion decided")
            << 12 << "критерий: не соответствует" << int(Attention::Look) << true;
    }

    void signs() {
        QFETCH(int, fault);
        QFETCH(QString, sign);
        QFETCH(int, level);
        QFETCH(bool, dataStillShown);
        const qint64 now = 5'000'000;
        StationStateRecord s = Running();
        qint64 sinceSeen = 1000;
        WatchedStation w = Watched(s, now, sinceSeen);
        switch (fault) {
        case 0:
            w.HangingSinceMs = now - 7400;
            break;
        case 1:
            w.LastLook = FolderLook::Kind::NoFolder;
            break;
        case 2:
            w.LastLook = FolderLook::Kind::Garbled;
            w.LookError = QStringLiteral("файл состояния повреждён");
            break;
        case 3:
            w.LastLook = FolderLook::Kind::NoStateFile;
            break;
        case 4:
            w.LastLookTookMs = 2500;
            break;
        case 5:
            w.ProcessGone = true;
            break;
        case 6:
            // Three heartbeats and a second without a new write.
            w.SequenceSeenMs = now - (3 * 5 + 1) * 1000;
            break;
        case 7:
            w.State->Closed = true;
            break;
        case 8:
            w.State->LinkUp = false;
            w.State->Mode = -1;
            w.State->ModeText = QStringLiteral("?");
            w.State->ClockDays.reset();
            w.State->RecordsWaiting.reset();
            break;
        case 9:
            w.State->WaitReason = QStringLiteral("no_file");
            w.State->RecordsWaiting = 4;
            break;
        case 10:
            w.State->WaitReason = QStringLiteral("save_failed");
            break;
        case 11:
            w.State->Mode = 5;
            w.State->ModeText = QStringLiteral("ТЕСТ ЗАВЕРШЕН");
            break;
        case 12:
            w.State->Criterion = QStringLiteral("rate_at_most");
            w.State->CriterionText = QStringLiteral("скорость снижения к 30 сут не более 2 мВ/сут");
            w.State->Decision = QStringLiteral("fails");
            w.State->DecidedDays = 9.9;
            break;
        }
        const StationRowView v = PresentStation(w, now);
        QCOMPARE(v.Sign, sign);
        QCOMPARE(int(v.Level), level);
        // Under a fault of the folder the row keeps the last state it read.
        QCOMPARE(v.Volts, QStringLiteral("2.050"));
        QCOMPARE(!v.Elapsed.isEmpty(), dataStillShown);
        QCOMPARE(v.Silent, fault == 5 || fault == 6);
        QCOMPARE(v.Finished, fault == 11);
        QCOMPARE(v.ReadingsWaiting, fault == 9 || fault == 10);
    }

    // A test that has ended shows the end that came, with its time, and its length, never a projection;
    // a station that does not tell how its test ended shows that it did.
    void endedTest_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("by");
        QTest::addColumn<bool>("dated");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("elapsed");
        const QString local = LocalMinuteText(StationNow().addSecs(-300));
        QTest::newRow("by time") << 5 << "time" << true << "по времени " + local << "2 сут 00 ч";
        QTest::newRow("by voltage") << 5 << "voltage" << true << "по напряжению " + local << "2 сут 00 ч";
        QTest::newRow("by time, undated") << 5 << "time" << false << "по времени через 2 сут 00 ч от начала"
                                          << "2 сут 00 ч";
        QTest::newRow("stopped") << 1 << "stopped" << true << "прекращено после " + local << "2 сут 00 ч";
        QTest::newRow("finished, not told how") << 5 << "" << true << "завершено"
                                                << "1 сут 23 ч";
    }

    void endedTest() {
        QFETCH(int, mode);
        QFETCH(QString, by);
        QFETCH(bool, dated);
        QFETCH(QString, end);
        QFETCH(QString, elapsed);
        StationStateRecord s = Running();
        s.Mode = mode;
        s.ModeText = mode == 5 ? QStringLiteral("ТЕСТ ЗАВЕРШЕН") : QStringLiteral("ПРОСТОЙ");
        s.ClockDays = 12.1;
        s.Last = StateReading{11.99, 1.5, StationNow().addSecs(-300)};
        // The projection the station made before the end stays in its file.
        s.Verdict = QStringLiteral("may_not_be_reached");
        s.ProjectedDays = 14.0;
        s.EndedBy = by;
        if (!by.isEmpty()) s.EndedDays = 12.0;
        if (!by.isEmpty() && dated) s.EndedCalendar = s.Last->Calendar;
        const qint64 now = 7'000'000;
        const StationRowView v = PresentStation(Watched(s, now, 90'000), now);
        QCOMPARE(v.ProjectedEnd, end);
        QCOMPARE(v.Elapsed, elapsed);
        QCOMPARE(v.Remaining, QString());
        QCOMPARE(v.Finished, mode == 5);
        // However long the overview watches it.
        QCOMPARE(PresentStation(Watched(s, now, 3'600'000), now).ProjectedEnd, end);
    }

    // Whether a station still runs is told by its process where that runs on this computer, and by its
    // heartbeat alone where it runs on another, whose process ids mean nothing here: from real files the
    // overview reads again and again while they do not change.
    void processOrHeartbeat_data() {
        QTest::addColumn<bool>("thisComputer");
        QTest::addColumn<bool>("processRuns");
        QTest::addColumn<int>("secondsSinceWrite");
        QTest::addColumn<QString>("sign");
        QTest::addColumn<bool>("silent");
        QTest::newRow("other computer") << false << false << 0 << "другой компьютер" << false;
        QTest::newRow("other computer, heartbeat missed")
            << false << false << 16 << "станция молчит < 1 мин; другой компьютер" << true;
        QTest::newRow("other computer, closed") << false << false << 0 << "станция закрыта" << false;
        QTest::newRow("this computer, process gone") << true << false << 0 << "станция не работает" << true;
        QTest::newRow("this computer, process runs") << true << true << 0 << "" << false;
        QTest::newRow("this computer, heartbeat missed")
            << true << true << 16 << "станция молчит < 1 мин" << true;
    }

    void processOrHeartbeat() {
        QFETCH(bool, thisComputer);
        QFETCH(bool, processRuns);
        QFETCH(int, secondsSinceWrite);
        QFETCH(QString, sign);
        QFETCH(bool, silent);
        const QString folder = dir_.filePath(QString::fromUtf8(QTest::currentDataTag()));
        StationStateRecord s = Running();
        s.Host = thisComputer ? QSysInfo::machineHostName() : QStringLiteral("another-pc");
        s.Pid = processRuns ? QCoreApplication::applicationPid() : NoSuchPid;
        s.Closed = sign == u"станция закрыта";
        QVERIFY(Publish(folder, s));

        LabMonitor monitor;
        monitor.SetPollMs(20);
        monitor.AddFolder(folder);
        QTRY_VERIFY_WITH_TIMEOUT(ReadAndLookedAgain(monitor, folder, s.Sequence), 5000);
        const int row = monitor.RowOf(folder);
        const StationRowView v = monitor.Present(
            row, monitor.Rows()[std::size_t(row)].Station.SequenceSeenMs + secondsSinceWrite * 1000);
        QCOMPARE(v.Sign, sign);
        QCOMPARE(v.Silent, silent);
        QCOMPARE(v.Level, silent ? Attention::Act : Attention::None);
    }

    // A station on another computer writing its heartbeat is one row that stays as it is, and gives no
    // notice at all, however many heartbeats the overview reads and however often it looks in between.
    void otherComputersHeartbeats() {
        const QString folder = dir_.filePath(QStringLiteral("heartbeats"));
        StationStateRecord s = Running();
        s.Host = QStringLiteral("another-pc");
        s.Pid = NoSuchPid;
        QVERIFY(Publish(folder, s));

        QStringList told;
        EpisodeNotices notices(
            [&told](const QString& title, const QString& text) { told << title + u'|' + text; });
        QSet<QString> signsShown;
        LabMonitor monitor;
        monitor.SetPollMs(20);
        LabModel model(monitor);
        model.SetViewObserver([&](const QString& at, const StationRowView& view) {
            notices.Observe(at, view);
            signsShown << view.Sign;
        });
        monitor.AddFolder(folder);
        for (int beat = 0; beat < 4; ++beat) {
            QTRY_VERIFY_WITH_TIMEOUT(ReadAndLookedAgain(monitor, folder, s.Sequence), 5000);
            // A few looks more at the file as it is.
            QTest::qWait(100);
            model.RefreshAll();
            s.Sequence += 1;
            s.Written = s.Written.addSecs(StationStateHeartbeatSeconds);
            QVERIFY(Publish(folder, s));
        }
        QCOMPARE(told, QStringList());
        const QSet<QString> expected{QStringLiteral("чтение..."), QStringLiteral("другой компьютер")};
        QCOMPARE(signsShown - expected, QSet<QString>());
    }

    // A state read for the first time in this run is as old as a run before this one saw it, or else as
    // its file's time says: a station dead for a weekend shows it at its first row, with its ages going
    // on; a file time from another computer within the clocks' tolerance proves nothing.
    void firstSight_data() {
        QTest::addColumn<bool>("thisComputer");
        QTest::addColumn<int>("fileAgeS");
        QTest::addColumn<int>("rememberedAgeS"); // -1: not remembered; -2: another state remembered
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QString>("age");
        QTest::newRow("remembered, file time says nothing")
            << false << 0 << 7 * 60 << "станция молчит 7 мин; другой компьютер"
            << "16 мин";
        QTest::newRow("another state remembered") << false << 0 << -2 << "другой компьютер"
                                                  << "9 мин";
        QTest::newRow("file time, this computer") << true << 7 * 60 << -1 << "станция молчит 7 мин"
                                                  << "16 мин";
        QTest::newRow("file time, other computer, a weekend")
            << false << 60 * 3600 << -1 << "станция молчит 2 сут 12 ч; другой компьютер"
            << "2 сут 12 ч";
        QTest::newRow("file time, other computer, clocks apart") << false << 90 << -1 << "другой компьютер"
                                                                 << "9 мин";
    }

    void firstSight() {
        QFETCH(bool, thisComputer);
        QFETCH(int, fileAgeS);
        QFETCH(int, rememberedAgeS);
        QFETCH(QString, sign);
        QFETCH(QString, age);
        const QString folder =
            dir_.filePath(QStringLiteral("first-") + QString::fromUtf8(QTest::currentDataTag()));
        StationStateRecord s = Running();
        s.Host = thisComputer ? QSysInfo::machineHostName() : QStringLiteral("another-pc");
        s.Pid = QCoreApplication::applicationPid();
        QVERIFY(Publish(folder, s));
        const qint64 wallNow = QDateTime::currentMSecsSinceEpoch();
        QFile file(QDir(folder).filePath(StationStateFileName));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(wallNow - fileAgeS * 1000LL),
                                 QFileDevice::FileModificationTime));
        file.close();

        LabMonitor monitor;
        monitor.SetPollMs(20);
        if (rememberedAgeS != -1) {
            RememberedStation r{s.Pid, s.Sequence, s.Written, wallNow - rememberedAgeS * 1000LL, {}};
            if (rememberedAgeS == -2)
                r = {s.Pid, s.Sequence - 1, s.Written.addSecs(-5), wallNow - 3600'000, {}};
            monitor.Remember({{folder, r}});
        }
        monitor.AddFolder(folder);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.RowOf(folder) >= 0 &&
                                     monitor.Rows()[std::size_t(monitor.RowOf(folder))].Station.State,
                                 5000);
        const StationRowView v = monitor.Present(monitor.RowOf(folder), LabClockMs());
        QCOMPARE(v.Sign, sign);
        // The last reading was 9 min 55 s old when written.
        QCOMPARE(v.Age, age);
        // What this run passes on to the next is the same moment it was seen, by this PC's clock.
        const RememberedStation seen = monitor.Seen(QDateTime::currentMSecsSinceEpoch()).value(folder);
        QCOMPARE(seen.Sequence, s.Sequence);
        if (rememberedAgeS >= 0) QVERIFY(qAbs(seen.SeenMs - (wallNow - rememberedAgeS * 1000LL)) < 2000);
    }

    void linkDownForFiveMinutes() {
        StationStateRecord s = Running();
        s.LinkUp = false;
        s.Mode = -1;
        s.ClockDays.reset();
        // Down for 4 minutes when written; the overview then saw no new write for 50 s, then 70 s (the
        // station writes nothing new while nothing changes but its heartbeat's time).
        s.LinkSince = s.Written.addSecs(-240);
        const qint64 now = 9'000'000;
        StationRowView v = PresentStation(Watched(s, now, 50'000), now);
        QCOMPARE(v.Link, QStringLiteral("НЕТ 4 мин"));
        QVERIFY(!v.LinkDownLong);
        v = PresentStation(Watched(s, now, 70'000), now);
        QCOMPARE(v.Link, QStringLiteral("НЕТ 5 мин"));
        QVERIFY(v.LinkDownLong);
        QCOMPARE(v.Test, QStringLiteral("?"));
        QCOMPARE(v.Waiting, QStringLiteral("?"));
        // The last reading's age from the station's calendar, without the instrument's clock.
        QCOMPARE(v.Age, QStringLiteral("11 мин"));
    }

    // The same state written by a station whose clock is a day off the overview's reads the same.
    void clocksDoNotMatter() {
        const qint64 now = 2'000'000;
        StationStateRecord shifted = Running();
        for (QDateTime* t : {&shifted.LinkSince, &shifted.Written})
            *t = t->addDays(1);
        shifted.First->Calendar = shifted.First->Calendar.addDays(1);
        shifted.Last->Calendar = shifted.Last->Calendar.addDays(1);
        QCOMPARE(PresentStation(Watched(shifted, now, 30'000), now),
                 PresentStation(Watched(Running(), now, 30'000), now));
    }

    void spans_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << "< 1 мин";
        QTest::newRow("59 s") << 59.9 << "< 1 мин";
        QTest::newRow("1 min") << 60.0 << "1 мин";
        QTest::newRow("59 min") << 3599.0 << "59 мин";
        QTest::newRow("1 h") << 3600.0 << "1 ч 00 мин";
        QTest::newRow("25 h 5 min") << 90300.0 << "1 сут 01 ч";
        QTest::newRow("negative") << -5.0 << "< 1 мин";
        QTest::newRow("unknown") << std::nan("") << "?";
    }

    void spans() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(MinutesSpanText(seconds), text);
    }

    void noticesOncePerEpisode() {
        QStringList told;
        EpisodeNotices notices(
            [&told](const QString& title, const QString& text) { told << title + u'|' + text; });
        StationRowView row;
        row.Name = QStringLiteral("АКБ 17");
        row.Instrument = QStringLiteral("10.0.0.5");
        notices.Observe(QStringLiteral("/a"), row);
        QVERIFY(told.isEmpty());
        row.Finished = true;
        for (int k = 0; k < 5; ++k)
            notices.Observe(QStringLiteral("/a"), row);
        QCOMPARE(told.size(), 1);
        QVERIFY(told[0].startsWith(QStringLiteral("KvR7: испытание завершено|АКБ 17: ")));
        // Another station's episode is its own.
        notices.Observe(QStringLiteral("/b"), row);
        QCOMPARE(told.size(), 2);
        // A new episode after the condition ended.
        row.Finished = false;
        notices.Observe(QStringLiteral("/a"), row);
        row.Finished = true;
        row.Silent = true;
        row.Sign = QStringLiteral("станция молчит 2 мин");
        notices.Observe(QStringLiteral("/a"), row);
        notices.Observe(QStringLiteral("/a"), row);
        QCOMPARE(told.size(), 4);
        QVERIFY(told.last().endsWith(QStringLiteral("станция молчит 2 мин")));
        row.ReadingsWaiting = true;
        row.LinkDownLong = true;
        notices.Observe(QStringLiteral("/a"), row);
        QCOMPARE(told.size(), 6);
    }

    // What a run before this one told: a condition that still stands in the same episode is not told
    // again; one that ended and came again while the overview was closed is; a row made before the
    // station's state was read changes nothing.
    void noticesAcrossRestart() {
        QStringList told;
        EpisodeNotices before([](const QString&, const QString&) {});
        StationRowView row;
        row.Name = QStringLiteral("АКБ 17");
        row.Finished = true;
        row.FinishedEpisode = QStringLiteral("2031-05-01T10:00:00.000+03:00");
        row.Silent = true;
        row.SilentEpisode = QStringLiteral("100 7");
        before.Observe(QStringLiteral("/a"), row);
        const QHash<QString, QString> held = before.HeldOf(QStringLiteral("/a"));
        QCOMPARE(held.size(), 2);

        EpisodeNotices after([&told](const QString& title, const QString&) { told << title; });
        after.Restore(QStringLiteral("/a"), held);
        after.Restore(QStringLiteral("/b"), held);
        StationRowView unread;
        unread.Unread = true;
        after.Observe(QStringLiteral("/a"), unread);
        QCOMPARE(after.HeldOf(QStringLiteral("/a")), held);
        after.Observe(QStringLiteral("/a"), row);
        QCOMPARE(told, QStringList());
        // At /b the test finished again, in another episode, while the overview was closed.
        StationRowView again = row;
        again.FinishedEpisode = QStringLiteral("2031-05-03T09:00:00.000+03:00");
        after.Observe(QStringLiteral("/b"), again);
        QCOMPARE(told, QStringList{QStringLiteral("KvR7: испытание завершено")});
        // Once restored and seen, it is one run's episodes again.
        after.Observe(QStringLiteral("/a"), again);
        QCOMPARE(told.size(), 1);
    }
};

QTEST_MAIN(TestStationRow)
#include "test_stationrow.moc"
