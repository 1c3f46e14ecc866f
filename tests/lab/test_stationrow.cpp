#include "lab/notices.h"
#include "lab/stationrow.h"
#include "platform/numtext.h"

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

private slots:
    void initTestCase() { SetStationLocale(QLocale::c()); }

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
        QCOMPARE(SpanText(seconds), text);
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
};

QTEST_MAIN(TestStationRow)
#include "test_stationrow.moc"
