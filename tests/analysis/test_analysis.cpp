// The figures of the test summary against hand computations on fixed data, the projection on synthetic
// curves, and the calendar time of readings through clock restarts, drift and late frames.
#include "analysis/instrumentclock.h"
#include "analysis/projection.h"
#include "analysis/projectionband.h"
#include "analysis/readings.h"
#include "analysis/summary.h"
#include "analysis/summarytext.h"
#include "link/instrumenttime.h"
#include "platform/numtext.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <numbers>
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

// Any curve, one reading each `step` days from 0 to `days`, with a daily swing of `cycle` volts and normal
// noise of `noise` volts from a fixed seed, rounded to the millivolt.
std::vector<Reading> Sampled(const std::function<double(double)>& curve, double days, double step,
                             double noise, double cycle = 0) {
    std::mt19937 generator(5);
    std::normal_distribution<double> scatter(0.0, noise);
    std::vector<Reading> readings;
    for (int k = 0; k * step <= days + 1e-9; ++k) {
        const double t = k * step;
        const double v = curve(t) + cycle * std::sin(2 * std::numbers::pi * t) + scatter(generator);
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
    void projectionStatesWhatItCannotSee_data();
    void projectionStatesWhatItCannotSee();
    void projectionNotReachedOnlyOnEvidence();
    void projectionWarnsOfDepartures();
    void projectionWeighsForms_data();
    void projectionWeighsForms();
    void projectionHorizon_data();
    void projectionHorizon();
    void projectionFirstReadingWithDailyCycle();
    void lastDayRate_data();
    void lastDayRate();
    void rateText_data();
    void rateText();
    void projectionText_data();
    void projectionText();
    void summaryTextInOperatorLocale();
    void durationText_data();
    void durationText();

    void clockDatesReadingsByTheLiveFrames();
    void clockIgnoresLateFramesAndFollowsDrift();
    void clockRestartStartsANewSpan();
    void pcClockSetKeepsEarlierDates_data();
    void pcClockSetKeepsEarlierDates();
    void reconnectionWithUnbrokenClockKeepsTheSpan();
    void clockDatesReadingsAtItsRate_data();
    void clockDatesReadingsAtItsRate();
    void horizonDatedByThePcClock_data();
    void horizonDatedByThePcClock();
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

    // An unknown instrument: no task.
    const TestSummary shortTest = SummarizeTest(ListOf({{0, 2}, {0.25, 1.9}, {0.5, 1.85}}), InstrumentTask{});
    QVERIFY(shortTest.WholeTest);
    QVERIFY(!shortTest.EndVolts);
    QVERIFY(!shortTest.EndTimeDays);
    QCOMPARE(shortTest.State, TestState::Unknown);
    QCOMPARE(shortTest.ToEndVoltage.Result, Projection::Outcome::CannotProject);
}

void TestAnalysis::finishReason_data() {
    QTest::addColumn<double>("lastVolts");
    QTest::addColumn<double>("endDuration");
    QTest::addColumn<int>("mode");
    QTest::addColumn<FinishReason>("reason");
    // Readings from day 0 to day 2; the instrument finished (mode 5) or runs no test (mode 0: the finish
    // acknowledged with "Прекратить", or the test stopped before it).
    QTest::newRow("reading at the end voltage") << 1.8005 << 10.0 << 5 << FinishReason::EndVoltage;
    QTest::newRow("reading below it") << 1.7 << 10.0 << 5 << FinishReason::EndVoltage;
    QTest::newRow("end time reached") << 1.9 << 2.0 << 5 << FinishReason::EndTime;
    QTest::newRow("within a period of the end time")
        << 1.9 << 2.0 + 30.0 / SecondsPerDay << 5 << FinishReason::EndTime;
    // The last reading a whole period before the end time, both times rounded in the file to 10^-8 day.
    QTest::newRow("a period before the end time, as the file rounds it")
        << 1.9 << 2.0 + 60.0 / SecondsPerDay + 0.9e-8 << 5 << FinishReason::EndTime;
    QTest::newRow("neither shows") << 1.9 << 5.0 << 5 << FinishReason::Unknown;
    QTest::newRow("finished by voltage, then acknowledged") << 1.7 << 10.0 << 0 << FinishReason::EndVoltage;
    QTest::newRow("finished by time, then acknowledged") << 1.9 << 2.0 << 0 << FinishReason::EndTime;
    QTest::newRow("stopped before either") << 1.9 << 5.0 << 0 << FinishReason::Stopped;
}

void TestAnalysis::finishReason() {
    QFETCH(double, lastVolts);
    QFETCH(double, endDuration);
    QFETCH(int, mode);
    QFETCH(FinishReason, reason);
    const ReadingList list = ListOf({{0, 2.0}, {1, 1.95}, {2, lastVolts}});
    const TestSummary s = SummarizeTest(list, Task(1.8, endDuration, std::uint8_t(mode)));
    QCOMPARE(s.State, mode == 5 ? TestState::Finished : TestState::NotRunning);
    QCOMPARE(s.Reason, reason);
    // The end that came is the reading that closed the test.
    if (reason == FinishReason::Unknown)
        QVERIFY(!s.EndedDays);
    else
        QCOMPARE(s.EndedDays.value_or(-1), 2.0);
    // Running, the reason is not told.
    const TestSummary running = SummarizeTest(list, Task(1.8, endDuration, 2));
    QCOMPARE(running.Reason, FinishReason::Unknown);
    QVERIFY(!running.EndedDays);

    // A test started below its end voltage ends with its first and only reading, which shows why.
    const TestSummary atOnce =
        SummarizeTest(ListOf({{0.5, lastVolts}}), Task(1.8, endDuration, std::uint8_t(mode)));
    QVERIFY(atOnce.TooFew);
    if (lastVolts < 1.801) {
        QCOMPARE(atOnce.Reason, FinishReason::EndVoltage);
        QCOMPARE(atOnce.EndedDays.value_or(-1), 0.5);
    }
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
    // Level within the scatter: no form that fits falls 100 mV within twice the 10 days.
    QTest::newRow("no fall seen") << Exponential(2.0, 2.0, 5.0, 10, 0.1, 0.002) << 1.9
                                  << Projection::Outcome::NotReached << Projection::Model::Linear << none;
    QTest::newRow("already at the end")
        << Straight(2.0, -0.1, 4, 0.5) << 1.6 << Projection::Outcome::AlreadyReached
        << Projection::Model::None << none;
    QTest::newRow("all at one time")
        << std::vector<Reading>{{1, 2.0}, {1, 1.9}, {1, 1.95}, {1, 1.9}, {1, 1.9}} << 1.0
        << Projection::Outcome::CannotProject << Projection::Model::None << none;
    QTest::newRow("a reading past any range")
        << std::vector<Reading>{{0, 2.0}, {1, 1e308}, {2, 1e308}, {3, 1.8}, {4, 1.7}, {5, 1.6}} << 1.5
        << Projection::Outcome::CannotProject << Projection::Model::None << none;
    // Three readings give a rate, not a curve to judge.
    QTest::newRow("four readings") << std::vector<Reading>{{0, 2.0}, {1, 1.9}, {2, 1.8}, {3, 1.7}} << 1.5
                                   << Projection::Outcome::CannotProject << Projection::Model::None << none;
}

void TestAnalysis::projection() {
    QFETCH(std::vector<Reading>, readings);
    QFETCH(double, endVolts);
    QFETCH(Projection::Outcome, outcome);
    QFETCH(Projection::Model, model);
    QFETCH(double, days);
    const Projection p = ProjectEndVoltage(readings, endVolts);
    const QString figures = QStringLiteral("%1 in [%2, %3]")
                                .arg(p.Days, 0, 'f', 6)
                                .arg(p.LowDays, 0, 'f', 6)
                                .arg(p.HighDays, 0, 'f', 6);
    QCOMPARE(p.Result, outcome);
    QCOMPARE(p.Fitted, model);
    if (std::isnan(days)) return;
    // Readings of 3 decimals: the time is as good as the millivolts allow, and the interval, though
    // narrow, is not nothing.
    QVERIFY2(std::abs(p.Days - days) < 0.02, qPrintable(figures));
    QVERIFY2(p.LowDays <= p.Days && p.Days <= p.HighDays, qPrintable(figures));
    QVERIFY2(p.HighDays - p.LowDays > 1e-4 && p.HighDays - p.LowDays < 0.2, qPrintable(figures));
}

void TestAnalysis::projectionOnNoisyExponential() {
    // 2.2 V falling towards 1.2 V with a time constant of 5 days, a reading an hour for 10 days, 2 mV of
    // noise: 1.3 V is reached at 5 ln 10 = 11.513 days.
    const std::vector<Reading> readings = Exponential(2.2, 1.2, 5.0, 10, 1.0 / 24, 0.002);
    const double byHand = 5 * std::log(10.0);
    const Projection p = ProjectEndVoltage(readings, 1.3);
    QCOMPARE(p.Result, Projection::Outcome::Projected);
    QCOMPARE(p.Fitted, Projection::Model::Exponential);
    const QString figures = QStringLiteral("projected %1 in [%2, %3], limit %4 in [%5, %6], tau %7")
                                .arg(p.Days)
                                .arg(p.LowDays)
                                .arg(p.HighDays)
                                .arg(p.Limit)
                                .arg(p.LimitLow)
                                .arg(p.LimitHigh)
                                .arg(p.TauDays);
    QVERIFY2(p.LowDays <= byHand && byHand <= p.HighDays, qPrintable(figures));
    // Neither nothing nor useless: some hours, for 1.5 days of extrapolation.
    QVERIFY2(p.HighDays - p.LowDays > 0.04 && p.HighDays - p.LowDays < 1, qPrintable(figures));
    QVERIFY2(p.LimitLow <= 1.2 && 1.2 <= p.LimitHigh, qPrintable(figures));
    QVERIFY2(std::abs(p.TauDays - 5.0) < 0.5, qPrintable(figures));
    QVERIFY(!p.HasWarning());
    // One curve fits the whole test, so the whole test pins the bend.
    QVERIFY(p.WholeTest);
    QCOMPARE(p.WindowStart, 0.0);
}

void TestAnalysis::projectionStatesWhatItCannotSee_data() {
    QTest::addColumn<std::vector<Reading>>("readings");
    QTest::addColumn<double>("endVolts");
    QTest::addColumn<Projection::Outcome>("outcome");
    QTest::addColumn<double>("truth"); // the true crossing, for the interval to hold
    // 2.2 exp(-t / 1 year), four readings a day for 30 days: 2.0 V at day 35, a bend 30 days cannot show.
    // The same with the end voltage within reach: the line's early crossing is the low end, the bend the
    // readings cannot exclude the high end.
    const double year = 365 * std::log(2.2 / 2.0);
    QTest::newRow("a year's bend, noiseless")
        << Exponential(2.2, 0, 365, 30, 30.0 / 19) << 2.0 << Projection::Outcome::Projected << year;
    // The end 1 mV below the last of eight readings: not the last reading, plus or minus nothing.
    const std::vector<Reading> eight = Exponential(2.2, 1.2, 5, 7, 1, 0.002);
    QTest::newRow("end just below the last reading")
        << eight << eight.back().Volts - 0.001 << Projection::Outcome::Projected
        << 5 * std::log(1.0 / (eight.back().Volts - 0.001 - 1.2));
}

void TestAnalysis::projectionStatesWhatItCannotSee() {
    QFETCH(std::vector<Reading>, readings);
    QFETCH(double, endVolts);
    QFETCH(Projection::Outcome, outcome);
    QFETCH(double, truth);
    const Projection p = ProjectEndVoltage(readings, endVolts);
    const QString figures = QStringLiteral("%1 in [%2, %3]").arg(p.Days).arg(p.LowDays).arg(p.HighDays);
    QCOMPARE(p.Result, outcome);
    const double last = readings.back().Days;
    // Never before the last reading, never of no width, and holding the truth.
    QVERIFY2(p.LowDays >= last, qPrintable(figures));
    QVERIFY2(p.HighDays > p.LowDays, qPrintable(figures));
    QVERIFY2(p.LowDays <= std::max(truth, last) && truth <= p.HighDays, qPrintable(figures));
}

void TestAnalysis::projectionNotReachedOnlyOnEvidence() {
    // A limit 5 mV above the end voltage, pinned by ten days of a five-day time constant: the limit's
    // interval lies above the end voltage, but a leak of a few millivolts over the next twenty days is
    // not excluded by the readings (real cells and capacitors always leak): it may not be reached.
    const Projection above = ProjectEndVoltage(Exponential(2.2, 1.805, 5, 10, 1.0 / 24, 0.002), 1.8);
    QCOMPARE(above.Result, Projection::Outcome::MayNotBeReached);
    QVERIFY2(above.LimitLow > 1.8, qPrintable(QString::number(above.LimitLow)));
    QVERIFY(above.LowDays > 10 && std::isinf(above.HighDays));
    // 2.2 exp(-t / 3 years), four readings a day for 30 days: 1.8 V at day 220, past the horizon (twice
    // the 30 days after the last reading): told so, with at most a lower bound below the truth.
    const double truth = 1095 * std::log(2.2 / 1.8);
    const Projection slow = ProjectEndVoltage(Exponential(2.2, 0, 1095, 30, 0.25, 0.002), 1.8);
    QVERIFY(slow.BeyondHorizon);
    QCOMPARE(slow.HorizonDays, 90.0);
    QVERIFY2(slow.Result == Projection::Outcome::NotReached ||
                 (slow.Result == Projection::Outcome::MayNotBeReached && slow.LowDays <= truth),
             qPrintable(QString::number(slow.LowDays)));
    // A level that no form takes below the end voltage within the horizon: not reached, with the horizon.
    const Projection level = ProjectEndVoltage(Exponential(2.2, 1.2, 1.0, 10, 0.1), 1.1);
    QCOMPARE(level.Result, Projection::Outcome::NotReached);
    // Three days of it leave the limit open: maybe never, and not before what the readings allow.
    const Projection open = ProjectEndVoltage(Exponential(2.2, 1.805, 5, 3, 1.0 / 24, 0.002), 1.8);
    QCOMPARE(open.Result, Projection::Outcome::MayNotBeReached);
    QVERIFY(open.LimitLow < 1.8 && open.LimitHigh > 1.8);
    QVERIFY(open.LowDays > 3 && std::isinf(open.HighDays));
}

void TestAnalysis::projectionWarnsOfDepartures() {
    // A fall that speeds up, 20 days with 1 mV of noise: self-discharge does not do that, no form
    // follows it, and nothing is projected by one.
    const std::vector<Reading> faster =
        Sampled([](double t) { return 2.0 - 0.01 * t - 0.002 * t * t; }, 18, 1.0 / 24, 0.001);
    const Projection speeding = ProjectEndVoltage(faster, 1.0);
    QCOMPARE(speeding.Result, Projection::Outcome::CannotProject);
    QCOMPARE(speeding.Why, Projection::Reason::DepartsFromCurve);
    QVERIFY(speeding.HasWarning());
    QVERIFY2(ProjectionWarningText(speeding).contains(QStringLiteral("ненадёжен")),
             qPrintable(ProjectionWarningText(speeding)));

    // Another object put on at day 6, 0.1 V higher: told, and projected from its readings only.
    std::vector<Reading> swapped = Exponential(2.2, 1.2, 5, 10, 1.0 / 24, 0.002);
    for (Reading& r : swapped)
        if (r.Days >= 6) r.Volts = std::round((1.2 + 1.1 * std::exp(-(r.Days - 6) / 2.5)) * 1000) / 1000;
    const Projection swap = ProjectEndVoltage(swapped, 1.3);
    QVERIFY(swap.RoseOnce);
    QCOMPARE(swap.StepUp.AtDays, 6.0);
    QCOMPARE(swap.WindowStart, 6.0);
    QCOMPARE(swap.Result, Projection::Outcome::Projected);
    const double truth = 6 + 2.5 * std::log(11.0);
    QVERIFY2(swap.LowDays <= truth && truth <= swap.HighDays, qPrintable(QString::number(swap.Days)));

    // Another object, 0.2 V lower, from day 3: no one curve over the whole test, but one over its later
    // half, which the model line says.
    std::vector<Reading> lower = Exponential(2.2, 1.2, 5, 10, 1.0 / 24, 0.002);
    for (Reading& r : lower)
        if (r.Days >= 3) r.Volts = std::round((r.Volts - 0.2) * 1000) / 1000;
    const Projection half = ProjectEndVoltage(lower, 1.05);
    QVERIFY(half.LaterHalf && !half.WholeTest && !half.HasWarning());
    // Ten days ahead of five seen: a settling to a level above the end voltage is not excluded.
    QVERIFY(half.Result == Projection::Outcome::Projected ||
            half.Result == Projection::Outcome::MayNotBeReached);
    QVERIFY(half.LowDays <= 5 * std::log(20.0) && 5 * std::log(20.0) <= half.HighDays);
    const TestSummary halfSummary = SummarizeTest(ReadingList{lower, 0}, Task(1.05, 100, 2));
    QVERIFY(TestSummaryText(halfSummary, {}, {}, {})
                .contains(QStringLiteral("одной кривой с показаниями до неё")));

    // The last reading 30 mV below the curve of the others: told, and left out of the fit.
    std::vector<Reading> off = Exponential(2.2, 1.2, 5, 10, 1.0 / 24, 0.002);
    off.back().Volts -= 0.030;
    const Projection last = ProjectEndVoltage(off, 1.3);
    QVERIFY(last.LastReadingOff);
    QVERIFY2(std::abs(last.LastReadingOffVolts + 0.030) < 0.006,
             qPrintable(QString::number(last.LastReadingOffVolts)));
    QCOMPARE(last.ExcludedReadings, qsizetype(1));
    QVERIFY(last.LowDays <= 5 * std::log(10.0) && 5 * std::log(10.0) <= last.HighDays);
    QVERIFY(ProjectionWarningText(last).contains(QStringLiteral("Последнее показание")));
}

namespace {

// Readings every `step` days over `days`, falling `perDay` volts a day from 2 V, kept to the file's
// millivolt.
std::vector<Reading> Straight(double perDay, double days, double step) {
    std::vector<Reading> readings;
    for (int k = 0; k * step <= days + 1e-9; ++k)
        readings.push_back({k * step, std::round((2.0 - perDay * k * step) * 1000) / 1000});
    return readings;
}

} // namespace

void TestAnalysis::projectionWeighsForms_data() {
    QTest::addColumn<std::vector<Reading>>("readings");
    QTest::addColumn<double>("endVolts");
    QTest::addColumn<QString>("form"); // the form the readings support best
    QTest::addColumn<double>("truth"); // the true crossing
    const auto log = [](double t) { return 4.10 - 0.02 * std::log1p(t / 0.2) - 0.001 * t; };
    const auto supercap = [](double t) { return 2.70 - 0.05 * -std::expm1(-t / 0.1) - 0.03 * std::sqrt(t); };
    const auto two = [](double t) { return 1.2 + 0.5 * std::exp(-t / 3) + 0.5 * std::exp(-t / 30); };
    const auto crossing = [](const std::function<double(double)>& curve, double volts) {
        double low = 0, high = 1000;
        for (int i = 0; i < 200; ++i)
            (curve((low + high) / 2) > volts ? low : high) = (low + high) / 2;
        return high;
    };
    // A cell relaxing like log t with a leak, asked at day 45 of a test that ends near day 70.
    QTest::newRow("log relaxation") << Sampled(log, 45, 1.0 / 24, 0.0005) << 3.913
                                    << QStringLiteral("log_leak") << crossing(log, 3.913);
    // A supercapacitor: redistribution over hours, then a diffusion-limited fall.
    QTest::newRow("supercapacitor") << Sampled(supercap, 10, 1.0 / 96, 0.001) << 2.52
                                    << QStringLiteral("diffusion") << crossing(supercap, 2.52);
    // Two time constants, 3 and 30 days: a form with a leak follows the slow one over the next days.
    QTest::newRow("two time constants")
        << Sampled(two, 20, 1.0 / 24, 0.001) << 1.42 << QString() << crossing(two, 1.42);
    // Two years of 20000 readings: a relaxation with a leak and a settling of 3 mV over the first days
    // that no form follows. The first points lie off the curve on the same side, a run that stays in the
    // fit; the interval takes in where the fit without the first days puts the crossing, 200 days ahead.
    const auto clean = [](double t) {
        return 3.0 - 0.02 * std::log1p(t / 0.5) - 0.0002 * t + 0.003 * std::expm1(-t / 3);
    };
    QTest::newRow("long clean test") << Sampled(clean, 730, 730.0 / 19999, 0.0003) << 2.66
                                     << QStringLiteral("log_leak") << crossing(clean, 2.66);
}

void TestAnalysis::projectionWeighsForms() {
    QFETCH(std::vector<Reading>, readings);
    QFETCH(double, endVolts);
    QFETCH(QString, form);
    QFETCH(double, truth);
    const Projection p = ProjectEndVoltage(readings, endVolts);
    QString figures = QStringLiteral("%1 in [%2, %3]:").arg(p.Days).arg(p.LowDays).arg(p.HighDays);
    double sum = 0;
    const Projection::ModelForm* best = nullptr;
    for (const Projection::ModelForm& m : p.Models) {
        figures += QStringLiteral(" %1 %2%3").arg(m.Name).arg(m.Weight).arg(m.Plausible ? "*" : "");
        sum += m.Weight;
        if (!best || m.Weight > best->Weight) best = &m;
    }
    QVERIFY2(p.Result == Projection::Outcome::Projected || p.Result == Projection::Outcome::MayNotBeReached,
             qPrintable(figures));
    QVERIFY2(std::abs(sum - 1) < 1e-9 && best, qPrintable(figures));
    if (!form.isEmpty()) QVERIFY2(best->Name == form && best->Plausible, qPrintable(figures));
    QVERIFY2(p.LowDays <= truth && truth <= p.HighDays, qPrintable(figures));
    // The settling of the first hours is the object's, not a glitch: none of it is left out.
    for (const Projection::LeftOut& left : p.Excluded)
        QVERIFY2(left.Days > readings.back().Days / 10, qPrintable(QString::number(left.Days)));
    // The band drawn past the last reading starts at it and holds the end voltage where the
    // projection crosses it.
    const double to = std::isfinite(p.Days) ? p.Days : truth;
    const std::vector<ProjectionBandPoint> band = ProjectionBand(p, readings.back().Days, to, 11);
    QCOMPARE(band.size(), std::size_t(11));
    QVERIFY2(std::abs(band.front().Volts - readings.back().Volts) < 0.003, qPrintable(figures));
    for (const ProjectionBandPoint& b : band)
        QVERIFY(b.LowVolts <= b.Volts && b.Volts <= b.HighVolts);
    if (p.Result == Projection::Outcome::Projected)
        QVERIFY2(band.back().LowVolts <= endVolts && endVolts <= band.back().HighVolts, qPrintable(figures));
    QVERIFY(!p.HasWarning());
}

void TestAnalysis::projectionHorizon_data() {
    QTest::addColumn<double>("endVolts");
    QTest::addColumn<Projection::Outcome>("outcome");
    QTest::addColumn<bool>("beyond");
    QTest::addColumn<double>("ratio"); // by hand: days past the last reading over the 40 days seen
    // A fall of 1 mV a day seen for 40 days, from 1.300 V.
    QTest::newRow("within the span") << 1.230 << Projection::Outcome::Projected << false << 30.0 / 40;
    // Further ahead than the test has run, a bend levelling off above the end voltage is not excluded.
    QTest::newRow("past the span, within the horizon")
        << 1.200 << Projection::Outcome::MayNotBeReached << false << 60.0 / 40;
    QTest::newRow("past the horizon") << 1.173 << Projection::Outcome::MayNotBeReached << true << 87.0 / 40;
}

void TestAnalysis::projectionHorizon() {
    QFETCH(double, endVolts);
    QFETCH(Projection::Outcome, outcome);
    QFETCH(bool, beyond);
    QFETCH(double, ratio);
    const std::vector<Reading> readings =
        Sampled([](double t) { return 1.30 - 0.001 * t; }, 40, 0.25, 0.0005);
    const Projection p = ProjectEndVoltage(readings, endVolts);
    const QString figures = QStringLiteral("%1 in [%2, %3], ratio %4")
                                .arg(p.Days)
                                .arg(p.LowDays)
                                .arg(p.HighDays)
                                .arg(p.HorizonRatio);
    QCOMPARE(p.Result, outcome);
    QCOMPARE(p.BeyondHorizon, beyond);
    QCOMPARE(p.ObservedSpanDays, 40.0);
    QVERIFY2(std::abs(p.HorizonRatio - ratio) < 0.05, qPrintable(figures));
    // Past the horizon only the lower bound stands, and it holds for a fall that speeds up (a knee): it
    // is no later than the 87 mV left taken at twice the present millivolt a day.
    if (beyond) {
        QVERIFY2(std::isinf(p.HighDays) && p.LowDays > 40, qPrintable(figures));
        QVERIFY2(p.LowDays <= 40 + 87.0 / 2 + 0.5 && p.LowDays == p.QuickestDays, qPrintable(figures));
    }
    // The slope at the last reading with its uncertainty: a millivolt a day, known to a few per cent.
    QVERIFY2(std::abs(p.SlopePerDay + 0.001) < 3 * p.SlopeUncertaintyPerDay + 1e-6, qPrintable(figures));
    QVERIFY2(p.SlopeUncertaintyPerDay > 0 && p.SlopeUncertaintyPerDay < 5e-5,
             qPrintable(QString::number(p.SlopeUncertaintyPerDay)));
}

void TestAnalysis::projectionFirstReadingWithDailyCycle() {
    // A slow fall of 5 mV a day with a daily swing of 4 mV, read every half hour for 20 days: the trend
    // reaches 1.85 V on day 30, and a reading at the swing's trough some hours to a day before.
    const auto trend = [](double t) { return 2.0 - 0.005 * t; };
    const std::vector<Reading> swinging = Sampled(trend, 20, 1.0 / 48, 0.0005, 0.004);
    const Projection p = ProjectEndVoltage(swinging, 1.85);
    const QString figures = QStringLiteral("%1 in [%2, %3]; first %4 in [%5, %6]; cycle %7")
                                .arg(p.Days)
                                .arg(p.LowDays)
                                .arg(p.HighDays)
                                .arg(p.FirstBelowDays)
                                .arg(p.FirstBelowLowDays)
                                .arg(p.FirstBelowHighDays)
                                .arg(p.DailyCycleVolts);
    QCOMPARE(p.Result, Projection::Outcome::Projected);
    QVERIFY2(p.DailyCycle && std::abs(p.DailyCycleVolts - 0.004) < 0.0005, qPrintable(figures));
    QVERIFY2(p.LowDays <= 30 && 30 <= p.HighDays, qPrintable(figures));
    // The first trough below 1.85 V without noise: where trend and swing first reach it.
    double first = 20;
    while (trend(first) + 0.004 * std::sin(2 * std::numbers::pi * first) > 1.85)
        first += 1.0 / 48;
    QVERIFY2(first < 30 && p.FirstBelowLowDays <= first && first <= p.FirstBelowHighDays,
             qPrintable(figures));
    QVERIFY2(p.FirstBelowDays < p.Days, qPrintable(figures));

    // Without the swing there is no cycle to tell.
    const Projection still = ProjectEndVoltage(Sampled(trend, 20, 1.0 / 48, 0.0005), 1.85);
    QVERIFY(!still.DailyCycle);
    QVERIFY(still.FirstBelowLowDays <= still.LowDays && still.FirstBelowHighDays >= still.HighDays);
}

void TestAnalysis::lastDayRate_data() {
    QTest::addColumn<std::vector<Reading>>("readings");
    QTest::addColumn<double>("perDay"); // the mean rate; NaN: none
    QTest::addColumn<qsizetype>("inLastDay");
    QTest::addColumn<QString>("line"); // the summary's line of the rate over the last 24 hours
    // A reading exactly a day before the last counts (times of eight decimals, as in the file).
    QTest::newRow("exactly one day") << std::vector<Reading>{{0.04166667, 2.0},
                                                             {0.5, 1.99},
                                                             {1.04166667, 1.96}}
                                     << 0.04 << qsizetype(3)
                                     << QStringLiteral("Скорость снижения за последние 24 ч: 40 ± 10 мВ/сут");
    // A test younger than a day: its rate covers what it has.
    QTest::newRow("shorter than a day")
        << std::vector<Reading>{{0, 2.0}, {0.25, 1.9}, {0.5, 1.85}} << 0.3 << qsizetype(3)
        << QStringLiteral("Скорость снижения за 12 ч: 300 ± 60 мВ/сут");
    // Eight minutes at a millivolt a minute: the rounding is all the scatter there is.
    QTest::newRow("eight minutes") << Straight(1.44, 8.0 / 1440, 1.0 / 1440) << 1.44 << qsizetype(9)
                                   << QStringLiteral("Скорость снижения за 8 мин: 1440 ± 50 мВ/сут");
    // Readings every 7 hours: those within the last day span 21 hours.
    QTest::newRow("seven-hour readings") << Straight(0.01, 3.5, 7.0 / 24) << 0.009 / 0.875 << qsizetype(4)
                                         << QStringLiteral("Скорость снижения за 21 ч: 10,3 ± 0,4 мВ/сут");
    // A fall of 0.2 mV a day read hourly at the file's millivolt: every reading 2.000 V. No figure
    // but the bound the readings allow, not "0.00".
    QTest::newRow("below the resolution")
        << Straight(0.0002, 2, 1.0 / 24) << 0.0 << qsizetype(25)
        << QStringLiteral(
               "Скорость снижения за последние 24 ч: < 0,4 мВ/сут; наклон прямой по 25 показаниям");
    // Forty days, the last reading two days after the one before it: none in the last 24 hours but it.
    QTest::newRow("no reading in the last day")
        << std::vector<Reading>{{0, 2.0}, {20, 1.9}, {38, 1.85}, {40, 1.84}} << std::nan("") << qsizetype(1)
        << QStringLiteral("за последние 24 ч: — (за последние 24 ч меньше двух показаний)");
}

void TestAnalysis::lastDayRate() {
    QFETCH(std::vector<Reading>, readings);
    QFETCH(double, perDay);
    QFETCH(qsizetype, inLastDay);
    QFETCH(QString, line);
    SetStationLocale(QLocale(QLocale::Russian));
    const TestSummary s = SummarizeTest(ReadingList{readings, 0}, Task(1.0, 50, 2));
    QCOMPARE(s.LastDayReadings, inLastDay);
    const QString text = TestSummaryText(s, {}, {}, {});
    QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral("\n---\n") + text));
    if (std::isnan(perDay)) {
        QVERIFY(!s.LastDay);
        return;
    }
    QVERIFY(s.LastDay);
    QVERIFY2(std::abs(s.LastDay->VoltsPerDay - perDay) < 1e-6,
             qPrintable(QString::number(s.LastDay->VoltsPerDay)));
    QCOMPARE(s.LastDay->Readings, inLastDay);
}

// The rate's digits follow its uncertainty; within twice the uncertainty of zero only a bound is told.
void TestAnalysis::rateText_data() {
    QTest::addColumn<double>("perDay");
    QTest::addColumn<double>("uncertainty");
    QTest::addColumn<QString>("text");
    QTest::newRow("two digits of the uncertainty") << 0.0523 << 0.0031 << QStringLiteral("52,3 ± 3,1 мВ/сут");
    QTest::newRow("one digit from 355 on") << 0.0523 << 0.0041 << QStringLiteral("52 ± 4 мВ/сут");
    QTest::newRow("tens") << 0.3 << 0.0577 << QStringLiteral("300 ± 60 мВ/сут");
    QTest::newRow("fine") << 0.000523 << 0.000031 << QStringLiteral("0,523 ± 0,031 мВ/сут");
    QTest::newRow("zero within the rounding") << 0.0 << 0.0002 << QStringLiteral("< 0,4 мВ/сут");
    QTest::newRow("bound rounded up") << 0.00019 << 0.00019 << QStringLiteral("< 0,6 мВ/сут");
    QTest::newRow("a rise within it") << -0.0001 << 0.0002 << QStringLiteral("< 0,5 мВ/сут");
    QTest::newRow("a rise beyond it") << -0.01 << 0.001 << QStringLiteral("-10,0 ± 1,0 мВ/сут");
    QTest::newRow("none") << std::nan("") << 0.001 << QStringLiteral("—");
}

void TestAnalysis::rateText() {
    QFETCH(double, perDay);
    QFETCH(double, uncertainty);
    QFETCH(QString, text);
    SetStationLocale(QLocale(QLocale::Russian));
    QCOMPARE(FallRateText(perDay, uncertainty), text);
}

void TestAnalysis::projectionText_data() {
    QTest::addColumn<std::vector<Reading>>("readings");
    QTest::addColumn<double>("endVolts");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("projected") << Exponential(2.2, 1.2, 5.0, 10, 1.0 / 24, 0.002) << 1.3
                               << QStringList{QStringLiteral("Прогноз достижения напряжения окончания: 11,"),
                                              QStringLiteral("после последнего показания; 95 %: от 11,"),
                                              QStringLiteral("экспонента с пределом 1,"),
                                              QStringLiteral(" В (95 %: от 1,"),
                                              QStringLiteral("(все показания)")};
    QTest::newRow("beyond the horizon")
        << Exponential(2.2, 0, 1095, 30, 0.25, 0.002) << 1.8
        << QStringList{QStringLiteral("за горизонтом прогноза: только нижняя граница — не ранее "),
                       QStringLiteral("длительности наблюдения"), QStringLiteral("прямая, ")};
    QTest::newRow("beyond the horizon, a faster fall")
        << Sampled([](double t) { return 1.30 - 0.001 * t; }, 40, 0.25, 0.0005) << 1.173
        << QStringList{
               QStringLiteral("за горизонтом прогноза: только нижняя граница — не ранее "),
               QStringLiteral("(раньше — только если спад станет больше чем вдвое быстрее нынешнего)")};
    QTest::newRow("may not be reached")
        << Exponential(2.2, 1.805, 5, 10, 1.0 / 24, 0.002) << 1.8
        << QStringList{QStringLiteral("может быть не достигнуто"),
                       QStringLiteral("экспонента с пределом 1,80"), QStringLiteral(" В (95 %: от 1,80")};
    QTest::newRow("not reached within the horizon")
        << Exponential(2.0, 2.0, 5.0, 10, 0.1, 0.002) << 1.9
        << QStringList{QStringLiteral("не будет достигнуто до 30,"),
                       QStringLiteral("и даже спад вдвое быстрее нынешнего не дошёл бы до него"),
                       QStringLiteral("горизонт прогноза — 2 длительности наблюдения (20 сут 00 ч 00 мин)")};
    QTest::newRow("forms and the first reading")
        << Sampled([](double t) { return 2.0 - 0.005 * t; }, 20, 1.0 / 48, 0.0005, 0.004) << 1.85
        << QStringList{QStringLiteral("Формы кривой: веса по AICc: "),
                       QStringLiteral("прогноз и его интервал — по формам: "),
                       QStringLiteral("Первое показание не выше напряжения окончания: "),
                       QStringLiteral("с учётом разброса показаний и суточного колебания ±")};
    QTest::newRow("cannot") << std::vector<Reading>{{0, 2.0}, {1, 1.9}, {2, 1.8}, {3, 1.7}} << 1.5
                            << QStringList{QStringLiteral(
                                   "не рассчитывается: для прогноза нужно не меньше 5 показаний")};
}

void TestAnalysis::projectionText() {
    QFETCH(std::vector<Reading>, readings);
    QFETCH(double, endVolts);
    QFETCH(QStringList, expected);
    SetStationLocale(QLocale(QLocale::Russian));
    const TestSummary s = SummarizeTest(ReadingList{readings, 0}, Task(endVolts, 100, 2));
    const QString text = TestSummaryText(s, {}, {}, {});
    for (const QString& e : expected)
        QVERIFY2(text.contains(e), qPrintable(e + QStringLiteral("\n---\n") + text));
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
             // Least-squares slopes: 58 mV a day through all five readings, 40 through the last three.
             QStringLiteral(
                 "за всё испытание: 58 ± 7 мВ/сут (2,9 ± 0,4 %/сут); наклон прямой по 5 показаниям"),
             QStringLiteral("за последние 24 ч: 40,0 ± 0,4 мВ/сут (2,000 ± 0,020 %/сут)"),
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

// The PC's clock set forward or back while the instrument's runs on: the readings taken before keep the
// dates they had, those after take the new clock's, and none loses its date.
void TestAnalysis::pcClockSetKeepsEarlierDates_data() {
    QTest::addColumn<qint64>("setBy");
    QTest::newRow("forward a day") << qint64(86'400'000);
    QTest::newRow("back a day") << qint64(-86'400'000);
    QTest::newRow("forward an hour") << qint64(3'600'000);
    QTest::newRow("back an hour") << qint64(-3'600'000);
}

void TestAnalysis::pcClockSetKeepsEarlierDates() {
    QFETCH(qint64, setBy);
    InstrumentClock clock;
    const qint64 hour = 3'600'000;
    clock.NewConnection();
    // The instrument's clock at 1 day at Base, a frame a minute for two hours; then the PC's clock is set
    // and the frames go on for two more hours.
    const auto ticksAt = [](qint64 msAfterBase) {
        return (SecondsPerDay * 1000 + msAfterBase) * TicksPerSecond / 1000;
    };
    for (qint64 ms = 0; ms <= 2 * hour; ms += 60'000)
        clock.Observe(ticksAt(ms), Base + ms);
    for (qint64 ms = 2 * hour + 60'000; ms <= 4 * hour; ms += 60'000)
        clock.Observe(ticksAt(ms), Base + ms + setBy);
    QCOMPARE(clock.Spans().size(), std::size_t(2));
    const qint64 now = Base + 4 * hour + setBy;
    const auto daysAt = [](qint64 msAfterBase) { return 1.0 + double(msAfterBase) / 86'400'000.0; };
    for (const qint64 ms : {qint64(0), hour, 2 * hour - 60'000, 2 * hour})
        QCOMPARE(clock.PcTimeOf(daysAt(ms), now), std::optional<qint64>(Base + ms));
    for (const qint64 ms : {2 * hour + 60'000, 3 * hour, 4 * hour})
        QCOMPARE(clock.PcTimeOf(daysAt(ms), now), std::optional<qint64>(Base + ms + setBy));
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

// An instrument whose clock runs at `rate` times the PC's (a simulator accelerated or slowed), a live frame
// each 100 ms for 20 minutes, read 0 to 30 ms late and every 97th 2.5 s late; at `changeMs` its clock is
// set forward by `step` seconds or restarts from zero. It takes a reading each second of PC time. At
// every moment looked at, a reading has the PC time at which it was taken, within 50 ms, or no date
// while the rate of its span is being measured: never a wrong one.
void TestAnalysis::clockDatesReadingsAtItsRate_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("step");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<qint64>("changeMs");
    QTest::addColumn<QString>("note");
    const qint64 half = 600'000;
    QTest::newRow("real speed") << 1.0 << 0.0 << false << half << QString();
    QTest::newRow("60 times fast") << 60.0 << 0.0 << false << half << QStringLiteral("шли в 60 раз быстрее");
    QTest::newRow("600 times fast") << 600.0 << 0.0 << false << half
                                    << QStringLiteral("шли в 600 раз быстрее");
    QTest::newRow("half speed") << 0.5 << 0.0 << false << half << QStringLiteral("шли в 2 раза медленнее");
    QTest::newRow("set forward an hour") << 1.0 << 3600.0 << false << half << QString();
    QTest::newRow("60 times fast, set forward a day")
        << 60.0 << 86400.0 << false << half << QStringLiteral("шли в 60 раз быстрее");
    // While the first frames are watched for the rate.
    QTest::newRow("set forward an hour at once") << 1.0 << 3600.0 << false << qint64(1000) << QString();
    QTest::newRow("60 times fast, set forward a day at once")
        << 60.0 << 86400.0 << false << qint64(1000) << QStringLiteral("шли в 60 раз быстрее");
    QTest::newRow("restart") << 1.0 << 0.0 << true << half << QString();
    QTest::newRow("60 times fast, restart")
        << 60.0 << 0.0 << true << half << QStringLiteral("шли в 60 раз быстрее");
}

void TestAnalysis::clockDatesReadingsAtItsRate() {
    QFETCH(double, rate);
    QFETCH(double, step);
    QFETCH(bool, restart);
    QFETCH(qint64, changeMs);
    QFETCH(QString, note);
    constexpr qint64 PeriodMs = 100;
    constexpr qint64 Frames = 12'000;
    // The instrument's clock in ms when the PC's is at Base + ms: it starts at a day.
    const auto clockAt = [&](qint64 ms) {
        if (ms < changeMs) return 86'400'000.0 + double(ms) * rate;
        if (restart) return double(ms - changeMs) * rate;
        return 86'400'000.0 + step * 1000 + double(ms) * rate;
    };
    struct Taken {
        double Days;
        qint64 PcMs;
        qint64 SpanStartMs;
    };
    std::vector<Taken> readings;
    InstrumentClock clock;
    clock.NewConnection();
    const auto check = [&](qint64 nowMs) {
        for (const Taken& r : readings) {
            const std::optional<qint64> at = clock.PcTimeOf(r.Days, Base + nowMs);
            // Undated only while its span's rate is still being measured.
            const bool right = at ? std::abs(*at - (Base + r.PcMs)) <= 50
                                  : nowMs - r.SpanStartMs < InstrumentClock::RateWatchMs + 3000;
            if (!right)
                QFAIL(qPrintable(QStringLiteral("reading taken at %1 ms, looked at %2 ms: %3")
                                     .arg(r.PcMs)
                                     .arg(nowMs)
                                     .arg(at ? QStringLiteral("dated %1 ms").arg(*at - Base)
                                             : QStringLiteral("no date"))));
        }
    };
    for (qint64 k = 0; k < Frames; ++k) {
        const qint64 ms = k * PeriodMs;
        if (ms % 1000 == 0)
            readings.push_back({clockAt(ms) / 86'400'000.0, ms, ms < changeMs ? 0 : changeMs});
        const qint64 late = (k * 7919) % 31 + (k % 97 == 96 ? 2500 : 0);
        clock.Observe(std::llround(clockAt(ms) / 1000 * TicksPerSecond), Base + ms + late);
        if (k % 1000 == 999 || k == changeMs / PeriodMs + 5 || k == changeMs / PeriodMs + 25) {
            check(ms + late);
            if (QTest::currentTestFailed()) return;
        }
    }
    QCOMPARE(clock.Spans().size(), std::size_t(step > 0 || restart ? 2 : 1));
    const InstrumentClock::Span& newest = clock.Spans().back();
    QVERIFY(newest.RateKnown);
    if (rate == 1)
        QCOMPARE(newest.Rate, 1.0);
    else
        QVERIFY2(std::abs(newest.Rate / rate - 1) < 1e-4, qPrintable(QString::number(newest.Rate)));
    // A moment to come: an hour of the instrument's clock after its last frame lies an hour / rate ahead.
    const qint64 lastMs = (Frames - 1) * PeriodMs;
    const std::optional<qint64> ahead = clock.ForecastPcTimeOf((clockAt(lastMs) + 3'600'000) / 86'400'000.0);
    QVERIFY(ahead);
    QVERIFY2(std::abs(*ahead - (Base + lastMs + qint64(3'600'000 / rate))) <= 50,
             qPrintable(QString::number(*ahead - Base)));
    const QString text = ClockNoteText(clock);
    if (note.isEmpty())
        QVERIFY2(!text.contains(QStringLiteral("быстрее")) && !text.contains(QStringLiteral("медленнее")),
                 qPrintable(text));
    else
        QVERIFY2(text.contains(note), qPrintable(text));
}

// A moment to come is dated to the digits its uncertainty leaves on the PC's clock: an hour of an
// instrument clock 60 times fast is a minute.
void TestAnalysis::horizonDatedByThePcClock_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("expected");
    QTest::newRow("real speed") << 1.0
                                << QStringLiteral("не будет достигнуто до 30,00 сут (09.04.2025, 00 ч)");
    QTest::newRow("60 times fast") << 60.0
                                   << QStringLiteral("не будет достигнуто до 30,00 сут (10.03.2025 12:00)");
}

void TestAnalysis::horizonDatedByThePcClock() {
    QFETCH(double, rate);
    QFETCH(QString, expected);
    SetStationLocale(QLocale(QLocale::Russian));
    const TestSummary s =
        SummarizeTest(ReadingList{Exponential(2.0, 2.0, 5.0, 10, 0.1, 0.002), 0}, Task(1.9, 100, 2));
    const CalendarOf calendar = [rate](double days) -> std::optional<QDateTime> {
        return QDateTime(QDate(2025, 3, 10), QTime(0, 0)).addMSecs(qint64(days * 86'400'000 / rate));
    };
    const QString text = TestSummaryText(s, calendar, calendar, {});
    QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + text));
}

QTEST_GUILESS_MAIN(TestAnalysis)
#include "test_analysis.moc"
