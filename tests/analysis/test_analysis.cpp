// The figures of the test summary against hand computations on fixed data, the projection on synthetic
// curves, and the calendar time of readings through clock restarts, drift and late frames.
#include "instrumentclock.h"
#include "instrumenttime.h"
#include "numtext.h"
#include "projection.h"
#include "readings.h"
#include "summary.h"
#include "summarytext.h"

#include <QTest>

#include <cmath>
#include <random>

namespace {

constexpr qint64 Base = 1'700'000'000'000; // a PC time, ms since 1970

ReadingList ListOf(std::initializer_list<Reading> readings) {
    return ReadingList{std::vector<Reading>(readings), 0};
}

// V(t) = limit + (v0 - limit) exp(-t / tau), one reading each `step` days from 0 to `days`, with
// normal noise of `noise` volts from a fixed seed.
std::vector<Reading> Exponential(double v0, double limit, double tau, double days, double step,
                                 double noise = 0) {
    std::mt19937 generator(7);
    std::normal_distribution<double> scatter(0.0, noise > 0 ? noise : 1.0);
    std::vector<Reading> readings;
    for (int k = 0; k * step <= days + 1e-9; ++k) {
        const double t = k * step;
        double v = limit + (v0 - limit) * std::exp(-t / tau);
        if (noise > 0) v += scatter(generator);
        readings.push_back({t, std::round(v * 1000) / 1000});
    }
    return readings;
}

std::vector<Reading> Straight(double v0, double perDay, double days, double step) {
    std::vector<Reading> readings;
    for (int k = 0; k * step <= days + 1e-9; ++k)
        readings.push_back({k * step, v0 + perDay * k * step});
    return readings;
}

InstrumentTask Task(double endVolts, double durationDays, std::uint8_t mode) {
    return InstrumentTask{true, endVolts, durationDays, mode, 60.0 / SecondsPerDay};
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Reading>)
Q_DECLARE_METATYPE(Projection::Outcome)
Q_DECLARE_METATYPE(Projection::Model)
Q_DECLARE_METATYPE(FinishReason)

class TestAnalysis : public QObject {
    Q_OBJECT
private slots:
    void init() { SetStationLocale(QLocale::c()); }

    void readingsOfList();
    void summaryFiguresByHand();
    void finishReason_data();
    void finishReason();
    void tooFewReadingsGiveNoFigures_data();
    void tooFewReadingsGiveNoFigures();
    void projection_data();
    void projection();
    void projectionOnNoisyExponential();
    void summaryTextInOperatorLocale();
    void durationText_data();
    void durationText();

    void clockDatesReadingsByTheLiveFrames();
    void clockIgnoresLateFramesAndFollowsDrift();
    void clockRestartStartsANewSpan();
    void reconnectionWithUnbrokenClockKeepsTheSpan();
};

void TestAnalysis::readingsOfList() {
    LineStore lines;
    lines.SetLines({QStringLiteral("Время,сут.   U,В"), QStringLiteral("0.04166667 3.142"), QString(),
                    QStringLiteral("typed by hand"), QStringLiteral("1,50000000 2,000"),
                    QStringLiteral("12.00000000 1.000 "), QStringLiteral("10.50000000  2.500")});
    const ReadingList list = ReadingsOfList(lines);
    // The empty line is no reading and no fault; a comma under a point locale and a trailing blank are
    // what the chart refuses too.
    QCOMPARE(list.Readings.size(), std::size_t(2));
    QCOMPARE(list.Readings[0].Days, 0.04166667);
    QCOMPARE(list.Readings[0].Volts, 3.142);
    QCOMPARE(list.Readings[1].Days, 10.5);
    QCOMPARE(list.Readings[1].Volts, 2.5);
    QCOMPARE(list.UnreadableLines, qsizetype(3));

    SetStationLocale(QLocale(QLocale::Russian));
    const std::optional<Reading> comma = ParseReadingLine("1,50000000 2,000");
    QVERIFY(comma);
    QCOMPARE(comma->Days, 1.5);
    QVERIFY(!ParseReadingLine("1.50000000 2.000"));
}

void TestAnalysis::summaryFiguresByHand() {
    const ReadingList list = ListOf({{1.0, 2.000}, {1.5, 1.950}, {2.0, 1.920}, {2.5, 1.900}, {3.0, 1.880}});
    const TestSummary s = SummarizeTest(list, Task(1.8, 5.0, 2));
    QVERIFY(!s.TooFew);
    QCOMPARE(s.Count, qsizetype(5));
    QCOMPARE(s.DurationDays, 2.0);
    QVERIFY(qFuzzyCompare(s.DropVolts, 0.12));
    // 0.120 V over 2 days: 60 mV a day, 3 % of 2 V a day.
    QVERIFY(s.WholeTest);
    QVERIFY(qFuzzyCompare(s.WholeTest->VoltsPerDay, 0.06));
    QVERIFY(qFuzzyCompare(*s.WholeTest->PercentPerDay, 3.0));
    // The last 24 hours: from the reading at day 2.0 (1.920 V) to day 3.0 (1.880 V).
    QVERIFY(s.LastDay);
    QVERIFY(qFuzzyCompare(s.LastDay->VoltsPerDay, 0.04));
    QVERIFY(qFuzzyCompare(*s.LastDay->PercentPerDay, 2.0));
    QCOMPARE(*s.EndVolts, 1.8);
    QCOMPARE(*s.EndTimeDays, 6.0);
    QCOMPARE(s.State, TestState::Running);

    // A test under a day has no separate last-day figure; an unknown instrument, no task.
    const TestSummary shortTest = SummarizeTest(ListOf({{0, 2}, {0.25, 1.9}, {0.5, 1.85}}), InstrumentTask{});
    QVERIFY(!shortTest.LastDay);
    QVERIFY(shortTest.WholeTest);
    QVERIFY(!shortTest.EndVolts);
    QVERIFY(!shortTest.EndTimeDays);
    QCOMPARE(shortTest.State, TestState::Unknown);
    QCOMPARE(shortTest.ToEndVoltage.Result, Projection::Outcome::CannotProject);
}

void TestAnalysis::finishReason_data() {
    QTest::addColumn<double>("lastVolts");
    QTest::addColumn<double>("endDuration");
    QTest::addColumn<FinishReason>("reason");
    // Readings from day 0 to day 2; the instrument finished (mode 5).
    QTest::newRow("reading at the end voltage") << 1.8005 << 10.0 << FinishReason::EndVoltage;
    QTest::newRow("reading below it") << 1.7 << 10.0 << FinishReason::EndVoltage;
    QTest::newRow("end time reached") << 1.9 << 2.0 << FinishReason::EndTime;
    QTest::newRow("within a period of the end time")
        << 1.9 << 2.0 + 30.0 / SecondsPerDay << FinishReason::EndTime;
    QTest::newRow("neither shows") << 1.9 << 5.0 << FinishReason::Unknown;
}

void TestAnalysis::finishReason() {
    QFETCH(double, lastVolts);
    QFETCH(double, endDuration);
    QFETCH(FinishReason, reason);
    const TestSummary s =
        SummarizeTest(ListOf({{0, 2.0}, {1, 1.95}, {2, lastVolts}}), Task(1.8, endDuration, 5));
    QCOMPARE(s.State, TestState::Finished);
    QCOMPARE(s.Reason, reason);
    // Running, the reason is not told.
    QCOMPARE(SummarizeTest(ListOf({{0, 2.0}, {1, 1.95}, {2, lastVolts}}), Task(1.8, endDuration, 2)).Reason,
             FinishReason::Unknown);
}

void TestAnalysis::tooFewReadingsGiveNoFigures_data() {
    QTest::addColumn<std::vector<Reading>>("readings");
    QTest::newRow("none") << std::vector<Reading>{};
    QTest::newRow("one") << std::vector<Reading>{{1, 2}};
    QTest::newRow("two") << std::vector<Reading>{{1, 2}, {2, 1.5}};
}

void TestAnalysis::tooFewReadingsGiveNoFigures() {
    QFETCH(std::vector<Reading>, readings);
    const TestSummary s = SummarizeTest(ReadingList{readings, 0}, Task(1.0, 5, 2));
    QVERIFY(s.TooFew);
    QVERIFY(!s.WholeTest && !s.LastDay && !s.EndTimeDays);
    QCOMPARE(s.ToEndVoltage.Result, Projection::Outcome::CannotProject);
    const QString text = TestSummaryText(s, {}, {}, {});
    QVERIFY2(text.contains(QStringLiteral("меньше трёх показаний")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("мВ/сут")), qPrintable(text));
}

void TestAnalysis::projection_data() {
    QTest::addColumn<std::vector<Reading>>("readings");
    QTest::addColumn<double>("endVolts");
    QTest::addColumn<Projection::Outcome>("outcome");
    QTest::addColumn<Projection::Model>("model");
    QTest::addColumn<double>("days"); // by hand; NaN where no time is projected
    const double none = std::nan("");

    // 2 V falling 0.1 V a day, readings to day 4: 1.5 V at day 5.
    QTest::newRow("straight line") << Straight(2.0, -0.1, 4, 0.25) << 1.5 << Projection::Outcome::Projected
                                   << Projection::Model::Linear << 5.0;
    // 1.2 + exp(-t/2), to day 6: 1.22 V at t = 2 ln 50.
    QTest::newRow("exponential") << Exponential(2.2, 1.2, 2.0, 6, 0.05) << 1.22
                                 << Projection::Outcome::Projected << Projection::Model::Exponential
                                 << 2 * std::log(50.0);
    QTest::newRow("levels off above the end")
        << Exponential(2.2, 1.2, 1.0, 10, 0.1) << 1.1 << Projection::Outcome::NotReached
        << Projection::Model::Exponential << none;
    QTest::newRow("rising") << Straight(1.0, 0.01, 4, 0.5) << 0.9 << Projection::Outcome::NotReached
                            << Projection::Model::Linear << none;
    QTest::newRow("already at the end")
        << Straight(2.0, -0.1, 4, 0.5) << 1.6 << Projection::Outcome::AlreadyReached
        << Projection::Model::None << none;
    QTest::newRow("all at one time") << std::vector<Reading>{{1, 2.0}, {1, 1.9}, {1, 1.95}} << 1.0
                                     << Projection::Outcome::CannotProject << Projection::Model::None << none;
    QTest::newRow("a reading past any range")
        << std::vector<Reading>{{0, 2.0}, {1, 1e308}, {2, 1e308}, {3, 1.8}} << 1.5
        << Projection::Outcome::CannotProject << Projection::Model::None << none;
    QTest::newRow("three readings") << std::vector<Reading>{{0, 2.0}, {1, 1.9}, {2, 1.8}} << 1.5
                                    << Projection::Outcome::Projected << Projection::Model::Linear << 5.0;
}

void TestAnalysis::projection() {
    QFETCH(std::vector<Reading>, readings);
    QFETCH(double, endVolts);
    QFETCH(Projection::Outcome, outcome);
    QFETCH(Projection::Model, model);
    QFETCH(double, days);
    const Projection p = ProjectEndVoltage(readings, endVolts);
    QCOMPARE(p.Result, outcome);
    QCOMPARE(p.Fitted, model);
    if (std::isnan(days)) return;
    // Readings of 3 decimals: the time is as good as the millivolts allow.
    QVERIFY2(std::abs(p.Days - days) < 0.02, qPrintable(QString::number(p.Days, 'f', 6)));
    QVERIFY2(p.Uncertainty < 0.05, qPrintable(QString::number(p.Uncertainty, 'f', 6)));
}

void TestAnalysis::projectionOnNoisyExponential() {
    // 2.2 V falling towards 1.2 V with a time constant of 5 days, a reading an hour for 10 days, 2 mV of
    // noise: 1.3 V is reached at 5 ln 10 = 11.513 days.
    const std::vector<Reading> readings = Exponential(2.2, 1.2, 5.0, 10, 1.0 / 24, 0.002);
    const double byHand = 5 * std::log(10.0);
    const Projection p = ProjectEndVoltage(readings, 1.3);
    QCOMPARE(p.Result, Projection::Outcome::Projected);
    QCOMPARE(p.Fitted, Projection::Model::Exponential);
    const QString figures = QStringLiteral("projected %1 +- %2, limit %3 +- %4, tau %5")
                                .arg(p.Days)
                                .arg(p.Uncertainty)
                                .arg(p.Limit)
                                .arg(p.LimitUncertainty)
                                .arg(p.TauDays);
    QVERIFY2(std::abs(p.Days - byHand) <= p.Uncertainty, qPrintable(figures));
    // The stated uncertainty is neither nothing nor useless: some hours, for 1.5 days of extrapolation.
    QVERIFY2(p.Uncertainty > 0.02 && p.Uncertainty < 0.5, qPrintable(figures));
    QVERIFY2(std::abs(p.Limit - 1.2) <= p.LimitUncertainty, qPrintable(figures));
    QVERIFY2(std::abs(p.TauDays - 5.0) < 0.5, qPrintable(figures));
    // The fit used the later half of the test.
    QCOMPARE(p.WindowStart, 5.0);
}

void TestAnalysis::summaryTextInOperatorLocale() {
    SetStationLocale(QLocale(QLocale::Russian));
    const ReadingList list = ListOf({{1.0, 2.000}, {1.5, 1.950}, {2.0, 1.920}, {2.5, 1.900}, {3.0, 1.880}});
    const TestSummary s = SummarizeTest(list, Task(1.8, 5.0, 5));
    const CalendarOf calendar = [](double days) -> std::optional<QDateTime> {
        return QDateTime(QDate(2025, 3, 10), QTime(0, 0)).addMSecs(qint64(days * 86400000));
    };
    // Readings are dated up to day 2 only; the end time (day 6) is a forecast.
    const CalendarOf readings = [&calendar](double days) {
        return days <= 2 ? calendar(days) : std::nullopt;
    };
    const QString text = TestSummaryText(s, readings, calendar, QStringLiteral("(часы)"));
    for (const QString& expected : {
             QStringLiteral("Показаний: 5"),
             QStringLiteral("Первое показание: 1,00000000 сут (11.03.2025 00:00:00), 2,000 В"),
             QStringLiteral("Последнее показание: 3,00000000 сут, 1,880 В"),
             QStringLiteral("Длительность: 2 сут 00 ч 00 мин"),
             QStringLiteral("Снижение напряжения: 0,120 В (6,00 % от первого)"),
             QStringLiteral("за всё испытание: 60,00 мВ/сут (3,000 %/сут)"),
             QStringLiteral("за последние 24 ч: 40,00 мВ/сут (2,000 %/сут)"),
             QStringLiteral("Окончание по времени (задание прибора): 6,00000000 сут (16.03.2025 00:00:00)"),
             QStringLiteral("Испытание: завершено (причина по показаниям не видна)"),
             QStringLiteral("(часы)"),
         })
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + text));
}

void TestAnalysis::durationText_data() {
    QTest::addColumn<double>("days");
    QTest::addColumn<QString>("text");
    QTest::newRow("seconds") << 75.0 / SecondsPerDay << QStringLiteral("1 мин 15 с");
    QTest::newRow("hours") << 3.25 / 24 << QStringLiteral("3 ч 15 мин");
    QTest::newRow("days") << 2 + 3.5 / 24 << QStringLiteral("2 сут 03 ч 30 мин");
    QTest::newRow("rounds to the minute") << 1 - 10.0 / SecondsPerDay << QStringLiteral("1 сут 00 ч 00 мин");
}

void TestAnalysis::durationText() {
    QFETCH(double, days);
    QFETCH(QString, text);
    QCOMPARE(DurationText(days), text);
}

void TestAnalysis::clockDatesReadingsByTheLiveFrames() {
    InstrumentClock clock;
    const double day = SecondsPerDay;
    QVERIFY(!clock.PcTimeOf(0.5, Base));
    clock.NewConnection();
    // The instrument clock reads 10 days at Base: its zero was 10 days before.
    for (int k = 0; k < 10; ++k)
        clock.Observe((10 * day + k) * TicksPerSecond, Base + k * 1000);
    QCOMPARE(clock.Spans().size(), std::size_t(1));
    QCOMPARE(clock.PcTimeOf(1.0, Base + 9000), std::optional<qint64>(Base - 9 * 86'400'000LL));
    // A reading the instrument will only take later (or a time typed into the list) has no date yet.
    QVERIFY(!clock.PcTimeOf(11.0, Base + 9000));
    QVERIFY(clock.PcTimeOf(11.0, Base + 86'400'000));
    // A moment still to come (a test's end) is foretold by the newest offset; a past one is not.
    QCOMPARE(clock.ForecastPcTimeOf(11.0), std::optional<qint64>(Base + 86'400'000));
    QVERIFY(!clock.ForecastPcTimeOf(1.0));
    QVERIFY(!clock.PcTimeOf(std::nan(""), Base));
}

void TestAnalysis::clockIgnoresLateFramesAndFollowsDrift() {
    InstrumentClock clock;
    clock.NewConnection();
    // A frame a second for a day; the instrument clock runs 50 ppm slow, and every 100th frame is read
    // 3 s late (the station was busy).
    const qint64 frames = SecondsPerDay;
    for (qint64 k = 0; k < frames; ++k) {
        const std::int64_t ticks = std::llround(double(k) * (1 - 50e-6) * TicksPerSecond);
        clock.Observe(ticks, Base + k * 1000 + (k % 100 == 99 ? 3000 : 0));
    }
    QCOMPARE(clock.Spans().size(), std::size_t(1));
    // The last frame's instrument time maps to its PC time within a few ms, not 4.3 s (the drift of a
    // day) nor 3 s (a late frame).
    const double lastDays = double(frames - 1) * (1 - 50e-6) / SecondsPerDay;
    const std::optional<qint64> at = clock.PcTimeOf(lastDays, Base + frames * 1000);
    QVERIFY(at);
    QVERIFY2(std::abs(*at - (Base + (frames - 1) * 1000)) < 100, qPrintable(QString::number(*at - Base)));
}

void TestAnalysis::clockRestartStartsANewSpan() {
    InstrumentClock clock;
    const qint64 hour = 3'600'000;
    clock.NewConnection();
    // Clock at 1 day when first seen, watched for an hour.
    clock.Observe(SecondsPerDay * TicksPerSecond, Base);
    clock.Observe((SecondsPerDay + 3600) * TicksPerSecond, Base + hour);
    // The instrument restarts; the link comes back two hours later with its clock at 1 hour.
    clock.NewConnection();
    clock.Observe(3600 * TicksPerSecond, Base + 3 * hour);
    clock.Observe(7200 * TicksPerSecond, Base + 4 * hour);
    QCOMPARE(clock.Spans().size(), std::size_t(2));
    QCOMPARE(clock.Spans()[1].Connection, 2);
    const qint64 now = Base + 4 * hour;
    // Times the restarted clock has had are its own (newest span first): its zero was at Base + 2 h.
    QCOMPARE(clock.PcTimeOf(1.5 / 24, now), std::optional<qint64>(Base + 3 * hour + hour / 2));
    // Clock values it has not reached yet belong to the span before it.
    QCOMPARE(clock.PcTimeOf(1.0 + 0.5 / 24, now), std::optional<qint64>(Base + hour / 2));
    // Beyond what either can have produced: unknown.
    QVERIFY(!clock.PcTimeOf(1.5, now));

    // A clock set forward by an hour within one connection is a new span as well.
    clock.Observe(4 * 3600 * TicksPerSecond, Base + 4 * hour + 1000);
    QCOMPARE(clock.Spans().size(), std::size_t(3));
}

void TestAnalysis::reconnectionWithUnbrokenClockKeepsTheSpan() {
    InstrumentClock clock;
    for (int connection = 0; connection < 3; ++connection) {
        clock.NewConnection();
        // A link that is down for an hour between connections; the clock runs on.
        const qint64 at = connection * 7'200'000LL;
        clock.Observe(at * TicksPerSecond / 1000, Base + at);
        clock.Observe((at + 1000) * TicksPerSecond / 1000, Base + at + 1000);
    }
    QCOMPARE(clock.Spans().size(), std::size_t(1));
    QCOMPARE(clock.Spans()[0].Connection, 1);
    // A reading taken while the link was down is dated like the others.
    QCOMPARE(clock.PcTimeOf(1.5 / 24, Base + 20'000'000), std::optional<qint64>(Base + 5'400'000));
}

QTEST_GUILESS_MAIN(TestAnalysis)
#include "test_analysis.moc"
