// The running-test panel's texts against figures worked out by hand: a test of known readings looked at
// from known instants of the instrument's clock.
#include "analysis/summary.h"
#include "link/instrumenttime.h"
#include "platform/numtext.h"
#include "ui/testpanel.h"

#include <QTest>

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(TestPanelTexts)

namespace {

constexpr double Minute = 1.0 / 1440;
constexpr double Second = 1.0 / 86400;

// A test that began at instrument day 13.8: a reading a minute for two days, falling 10 mV a day from
// 2.2 V.
ReadingList LinearTest() {
    ReadingList list;
    for (int k = 0; k <= 2 * 1440; ++k)
        list.Readings.push_back({13.8 + k * Minute, 2.2 - 0.010 * k * Minute});
    return list;
}

InstrumentTask Task(double endVolts, double endDays, std::uint8_t mode = 2) {
    InstrumentTask task;
    task.Known = true;
    task.EndVolts = endVolts;
    task.EndDurationDays = endDays;
    task.Mode = mode;
    task.MeasPeriodDays = Minute;
    return task;
}

// Instrument day 0 is 2026-12-01 00:00 local time.
std::optional<QDateTime> December(double days) {
    return QDateTime(QDate(2026, 12, 1), QTime(0, 0)).addMSecs(qint64(std::llround(days * 86400000.0)));
}

// The panel's inputs while a test of `list` runs on the link, with its summary.
TestPanelInputs RunningOn(const ReadingList& list, const TestSummary& summary) {
    TestPanelInputs in;
    in.LinkAlive = true;
    in.TestRunning = true;
    in.First = list.Readings.front();
    in.Last = list.Readings.back();
    in.Summary = &summary;
    return in;
}

} // namespace

class TestTestPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetStationLocale(QLocale(QLocale::Russian, QLocale::Russia)); }

    void durations_data() {
        QTest::addColumn<double>("days");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << "0 с";
        QTest::newRow("59.4 s") << 59.4 * Second << "59 с";
        QTest::newRow("1 min") << 60 * Second << "1 мин 00 с";
        QTest::newRow("12 min 5 s") << (12 * 60 + 5) * Second << "12 мин 05 с";
        QTest::newRow("59 min 59 s") << 3599 * Second << "59 мин 59 с";
        QTest::newRow("1 h") << 3600 * Second << "1 ч 00 мин";
        // Past an hour the minute shown is the one begun: 3 h 15 min 59 s is still 3 h 15 min.
        QTest::newRow("3 h 15 min 59 s") << (3 * 3600 + 15 * 60 + 59) * Second << "3 ч 15 мин";
        QTest::newRow("2 d 3 h 5 min") << 2 + (3 * 60 + 5) * Minute << "2 сут 03 ч 05 мин";
        QTest::newRow("400 d") << 400.0 << "400 сут 00 ч 00 мин";
        QTest::newRow("not a number") << std::nan("") << "?";
    }
    void durations() {
        QFETCH(double, days);
        QFETCH(QString, text);
        QCOMPARE(PanelDurationText(days), text);
    }

    // Each figure at known instants, worked out by hand from the readings above.
    void figures_data() {
        QTest::addColumn<bool>("link");
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("now");
        QTest::addColumn<int>("held");
        QTest::addColumn<QString>("elapsed");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("waiting");

        // The last reading is at 15.8 days, 2.180 V; the test began at 13.8 with an end time of 5 days.
        const double last = 13.8 + 2 * 1440 * Minute;
        // 2 days 0 h 0 min 35 s since the start: 2 d 00 h 00 min; 35 s after the last reading; 2 d 23 h 59
        // min left (the minute begun of 2 d 23 h 59 min 25 s).
        QTest::newRow("running, 35 s after a reading")
            << true << 2 << last + 35 * Second << 0 << "2 сут 00 ч 00 мин"
            << "2 сут 23 ч 59 мин"
            << "2,180 В, 35 с назад"
            << "0";
        // The upload of a stop: 12 readings still in the instrument, the last one taken 12 min 5 s ago.
        QTest::newRow("readings waiting")
            << true << 3 << last + (12 * 60 + 5) * Second << 12 << "2 сут 00 ч 12 мин"
            << "2 сут 23 ч 47 мин"
            << "2,180 В, 12 мин 05 с назад"
            << "12";
        // Past the end time the time left stays at 0.
        QTest::newRow("past the end time") << true << 2 << 13.8 + 6 << 0 << "6 сут 00 ч 00 мин"
                                           << "0 с"
                                           << "2,180 В, 4 сут 00 ч 00 мин назад"
                                           << "0";
        // Finished: the length of the test and the moment of its last reading, no age that keeps growing.
        QTest::newRow("finished") << true << 5 << last + 2 * Minute << 0 << "2 сут 00 ч 00 мин"
                                  << "испытание завершено"
                                  << "2,180 В, через 2 сут 00 ч 00 мин после начала"
                                  << "0";
        // No test runs: an old list's last reading is shown without an age.
        // A record stamped a moment after the last live frame's clock: taken just now.
        QTest::newRow("record newer than the clock heard")
            << true << 2 << last - 2 * Second << 0 << "1 сут 23 ч 59 мин"
            << "3 сут 00 ч 00 мин"
            << "2,180 В, 0 с назад"
            << "0";
        QTest::newRow("idle") << true << 1 << 3.0 << 0 << "—"
                              << "—"
                              << "2,180 В"
                              << "0";
        // The link lost during a test: the instrument's figures are not known.
        QTest::newRow("link lost") << false << 2 << last + 35 * Second << 7 << "?"
                                   << "?"
                                   << "2,180 В"
                                   << "?";
    }
    void figures() {
        QFETCH(bool, link);
        QFETCH(int, mode);
        QFETCH(double, now);
        QFETCH(int, held);
        QFETCH(QString, elapsed);
        QFETCH(QString, remaining);
        QFETCH(QString, last);
        QFETCH(QString, waiting);

        const ReadingList list = LinearTest();
        const TestSummary summary = SummarizeTest(list, Task(1.0, 5.0));
        TestPanelInputs in;
        in.LinkAlive = link;
        in.TestRunning = mode == 2 || mode == 3;
        in.TestFinished = mode == 5;
        in.NowDays = now;
        in.RecordsHeld = std::uint16_t(held);
        in.EndDurationDays = 5.0;
        in.First = list.Readings.front();
        in.Last = list.Readings.back();
        in.Summary = &summary;
        const TestPanelTexts t = TestPanelTextsOf(in);
        QCOMPARE(t.Elapsed, elapsed);
        QCOMPARE(t.Remaining, remaining);
        QCOMPARE(t.LastReading, last);
        QCOMPARE(t.Waiting, waiting);
        // 10 mV a day over the last 24 hours, whatever the instant: a straight line whose only scatter is
        // the file's rounding.
        QCOMPARE(t.Rate, QStringLiteral("10,000 ± 0,026 мВ/сут за 24 ч"));
    }

    // The projection is the summary's: a straight fall of 10 mV a day from 2.180 V reaches 2.160 V 2 days
    // after the last reading (one span of the two days read, within the horizon of two). Its dates come
    // from the instrument clock's offset where known.
    void projection() {
        const ReadingList list = LinearTest();
        const TestSummary summary = SummarizeTest(list, Task(2.16, 100.0));
        QCOMPARE(summary.ToEndVoltage.Result, Projection::Outcome::Projected);
        // The forms the readings cannot tell from the line (a slow settling) move it by some minutes.
        QVERIFY(std::abs(summary.ToEndVoltage.Days - (15.8 + 2)) < 0.05);

        TestPanelInputs in = RunningOn(list, summary);
        // Without a dated clock: how long after the last reading; the exact fit of a line leaves no
        // room, so the interval's ends are the same minute.
        TestPanelTexts t = TestPanelTextsOf(in);
        QVERIFY2(t.Projection.startsWith(QStringLiteral("через 2 сут 00 ч ")) &&
                     t.Projection.contains(QStringLiteral(" мин после последнего показания (95 %: ")),
                 qPrintable(t.Projection));

        // Instrument day 0 is 2026-12-01 00:00 local time: 17.8 days later is 2026-12-18 19:12, and
        // some minutes more.
        in.Calendar = December;
        t = TestPanelTextsOf(in);
        QVERIFY2(t.Projection.startsWith(QStringLiteral("18.12.2026 19:")), qPrintable(t.Projection));

        // The end by time (3 days after the start at 13.8) comes first: the test ends then.
        const TestSummary timeFirst = SummarizeTest(list, Task(2.16, 3.0));
        in.Summary = &timeFirst;
        t = TestPanelTextsOf(in);
        QVERIFY2(t.Projection.startsWith(QStringLiteral(
                     "по времени, 17.12.2026 19:12; напряжение окончания ожидается позже, 18.12.2026 19:")),
                 qPrintable(t.Projection));
        in.Calendar = {};
        t = TestPanelTextsOf(in);
        QVERIFY2(
            t.Projection.startsWith(QStringLiteral("по времени, через 1 сут 00 ч 00 мин после последнего "
                                                   "показания; напряжение окончания ожидается позже, через "
                                                   "2 сут 00 ч ")),
            qPrintable(t.Projection));
        in.Calendar = December;

        // An end voltage above the last reading has been reached.
        const TestSummary reached = SummarizeTest(list, Task(2.5, 100.0));
        in.Summary = &reached;
        QCOMPARE(TestPanelTextsOf(in).Projection, QStringLiteral("напряжение окончания достигнуто"));
        // Too few readings for a projection, and no summary yet.
        ReadingList few;
        few.Readings.assign(list.Readings.begin(), list.Readings.begin() + 3);
        const TestSummary short3 = SummarizeTest(few, Task(2.0, 100.0));
        in.Summary = &short3;
        QCOMPARE(TestPanelTextsOf(in).Projection,
                 QStringLiteral("не рассчитывается: для прогноза нужно не меньше 5 показаний"));
        in.Summary = nullptr;
        QCOMPARE(TestPanelTextsOf(in).Projection, QStringLiteral("—"));
        QCOMPARE(TestPanelTextsOf(in).Rate, QStringLiteral("—"));
    }

    // A test of minutes: its rate says what it covers, and a fall below the millivolt says so.
    void rateOfAShortTest() {
        ReadingList list;
        for (int k = 0; k <= 8; ++k)
            list.Readings.push_back({0.5 + k * Minute, 2.2 - 0.001 * k});
        TestSummary summary = SummarizeTest(list, Task(1.0, 5.0));
        TestPanelInputs in = RunningOn(list, summary);
        QCOMPARE(TestPanelTextsOf(in).Rate, QStringLiteral("1440 ± 50 мВ/сут за 8 мин"));
        for (Reading& r : list.Readings)
            r.Volts = 2.2;
        summary = SummarizeTest(list, Task(1.0, 5.0));
        QCOMPARE(TestPanelTextsOf(in).Rate, QStringLiteral("< 110 мВ/сут за 8 мин"));
    }

    // A test that has ended, seen at once and days later: its length, its last reading with the moment it
    // was taken and the end that came, none of them moving with the instrument's clock. The readings end
    // at 15.8 days (16.12.2026 19:12), 2.180 V, two days after the start.
    void endedTest_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("endVolts");
        QTest::addColumn<double>("endDays");
        QTest::addColumn<int>("summaryMode");
        QTest::addColumn<bool>("dated");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("end");
        QTest::newRow("finished by voltage") << 5 << 2.18 << 10.0 << 5 << true << "испытание завершено"
                                             << "2,180 В, 16.12.2026 19:12:00"
                                             << "по напряжению окончания 2,180 В, 16.12.2026 19:12:00";
        QTest::newRow("finished by time, clock not dated")
            << 5 << 1.0 << 2.0 << 5 << false << "испытание завершено"
            << "2,180 В, через 2 сут 00 ч 00 мин после начала"
            << "по времени, через 2 сут 00 ч 00 мин после начала";
        QTest::newRow("finished by time, acknowledged with Прекратить")
            << 0 << 1.0 << 2.0 << 0 << true << "испытание завершено"
            << "2,180 В, 16.12.2026 19:12:00"
            << "по времени, 16.12.2026 19:12:00";
        QTest::newRow("stopped") << 0 << 1.0 << 5.0 << 0 << true << "испытание прекращено"
                                 << "2,180 В, 16.12.2026 19:12:00"
                                 << "прекращено до окончания, после показания 16.12.2026 19:12:00";
        // The instrument says finished before the summary has been taken again: the end is told once it is.
        QTest::newRow("finished, summary of the running test")
            << 5 << 1.0 << 2.0 << 2 << true << "испытание завершено"
            << "2,180 В, 16.12.2026 19:12:00"
            << "завершено прибором; причина по показаниям не видна";
    }
    void endedTest() {
        QFETCH(int, mode);
        QFETCH(double, endVolts);
        QFETCH(double, endDays);
        QFETCH(int, summaryMode);
        QFETCH(bool, dated);
        QFETCH(QString, remaining);
        QFETCH(QString, last);
        QFETCH(QString, end);
        const ReadingList list = LinearTest();
        const TestSummary summary = SummarizeTest(list, Task(endVolts, endDays, std::uint8_t(summaryMode)));
        TestPanelInputs in;
        in.LinkAlive = true;
        in.TestRunning = false;
        in.TestFinished = mode == 5;
        in.EndDurationDays = endDays;
        in.First = list.Readings.front();
        in.Last = list.Readings.back();
        in.Summary = &summary;
        if (dated) in.Calendar = December;
        const double lastDays = list.Readings.back().Days;
        for (const double now : {lastDays + 10 * Second, lastDays + 3.5}) {
            in.NowDays = now;
            const TestPanelTexts t = TestPanelTextsOf(in);
            QCOMPARE(t.Elapsed, QStringLiteral("2 сут 00 ч 00 мин"));
            QCOMPARE(t.Remaining, remaining);
            QCOMPARE(t.LastReading, last);
            QCOMPARE(t.ProjectionCaption, QStringLiteral("Окончание:"));
            QCOMPARE(t.Projection, end);
        }
        // A new test started on the same list: running again, the projection is back.
        in.TestRunning = true;
        in.TestFinished = false;
        QCOMPARE(TestPanelTextsOf(in).ProjectionCaption, QStringLiteral("Прогноз окончания:"));
    }

    // An empty list: nothing but the instrument's memory.
    void emptyList() {
        TestPanelInputs in;
        in.LinkAlive = true;
        in.TestRunning = true;
        in.RecordsHeld = 3;
        in.EndDurationDays = 1;
        const TestPanelTexts t = TestPanelTextsOf(in);
        QCOMPARE(t.Elapsed, QStringLiteral("—"));
        QCOMPARE(t.Remaining, QStringLiteral("—"));
        QCOMPARE(t.LastReading, QStringLiteral("—"));
        QCOMPARE(t.Projection, QStringLiteral("—"));
        QCOMPARE(t.Waiting, QStringLiteral("3"));
    }

    // The criterion's line: hidden (empty) without one, else the decision with the day it was taken and
    // the error rate, or the earliest day it could be taken.
    void criterion_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<double>("decided");
        QTest::addColumn<double>("earliest");
        QTest::addColumn<double>("estimate");
        QTest::addColumn<QString>("text");
        using V = CriterionVerdict;
        const int voltage = int(AcceptanceCriterion::Kind::VoltageAfter);
        const double none = std::nan("");
        QTest::newRow("no criterion")
            << int(AcceptanceCriterion::Kind::None) << int(V::Meets) << 3.0 << none << 1.3 << "";
        QTest::newRow("meets")
            << voltage << int(V::Meets) << 7.0710678 << none << 1.3
            << "соответствует: решено на 7,07 сут испытания, вероятность ошибочного решения "
               "не более 5 %";
        QTest::newRow("fails") << voltage << int(V::Fails) << 14.142136 << none << 1.3
                               << "не соответствует: решено на 14,1 сут испытания, вероятность ошибочного "
                                  "решения не более 5 %";
        QTest::newRow("undecided") << voltage << int(V::Undecided) << none << 20.0 << 1.3
                                   << "ещё не решено; при нынешнем разбросе — не ранее 20 сут";
        QTest::newRow("not at this scatter") << voltage << int(V::Undecided) << none << none << 1.3
                                             << "ещё не решено; при нынешнем разбросе — не ожидается";
        QTest::newRow("nothing to judge")
            << voltage << int(V::Undecided) << none << none << none << "ещё не решено";
    }
    void criterion() {
        QFETCH(int, kind);
        QFETCH(int, verdict);
        QFETCH(double, decided);
        QFETCH(double, earliest);
        QFETCH(double, estimate);
        QFETCH(QString, text);
        const AcceptanceCriterion c{AcceptanceCriterion::Kind(kind), 0, 1.25, 30, false};
        CriterionDecision d;
        d.Verdict = CriterionVerdict(verdict);
        d.DecidedDays = decided;
        d.EarliestDays = earliest;
        d.Estimate = estimate;
        TestPanelInputs in;
        in.Criterion = &c;
        in.Decision = &d;
        QCOMPARE(TestPanelTextsOf(in).Criterion, text);
    }
};

QTEST_MAIN(TestTestPanel)
#include "test_testpanel.moc"
