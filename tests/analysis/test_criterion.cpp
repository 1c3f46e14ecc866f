// The acceptance criterion: its texts and checks, the decision taken only at its looks however often it
// is asked, and a seeded Monte Carlo over objects just inside, just outside and far from each kind of
// criterion, the decision asked after every reading. The larger run: scripts/criterion-montecarlo.sh.
#include "analysis/criterion.h"
#include "platform/numtext.h"
#include "tests/analysis/criterioncases.h"

#include <QTest>

#include <cmath>

namespace {

using Kind = AcceptanceCriterion::Kind;

constexpr int Replicates = 10;
constexpr std::uint64_t Seed = 20261218;

// A clean exponential read hourly: 1.2 + exp(-t / 5 d), 2 mV of noise over ten days.
std::vector<Reading> Exponential(double days, std::uint64_t seed) {
    const std::vector<CoverageCase> physics = CriterionPhysics({QStringLiteral("tau 5 d")});
    CoverageCase c = physics.front();
    c.Days = days;
    c.Readings = int(days * 24) + 1;
    return MakeReplicate(c, seed).Readings;
}

} // namespace

class TestCriterion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetStationLocale(QLocale(QLocale::Russian, QLocale::Russia)); }

    void texts_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("volts");
        QTest::addColumn<double>("days");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << int(Kind::None) << 0.0 << 0.0 << 0.0 << "нет критерия"
                              << "";
        QTest::newRow("rate") << int(Kind::RateAtMost) << 2.5 << 0.0 << 30.0
                              << "скорость снижения к 30 сут не более 2,5 мВ/сут"
                              << "";
        QTest::newRow("voltage") << int(Kind::VoltageAfter) << 0.0 << 1.25 << 7.5
                                 << "напряжение через 7,5 сут не ниже 1,250 В"
                                 << "";
        QTest::newRow("end") << int(Kind::EndNotBefore) << 0.0 << 1.1 << 90.0
                             << "напряжение 1,100 В не достигнуто до 90 сут"
                             << "";
        QTest::newRow("no day") << int(Kind::VoltageAfter) << 0.0 << 1.25 << 0.0 << ""
                                << "  Срок критерия должен быть больше 0 и не больше 36500 сут!";
        QTest::newRow("no rate")
            << int(Kind::RateAtMost) << 0.0 << 0.0 << 30.0 << ""
            << "  Скорость снижения в критерии должна быть больше 0 и не больше 100000 мВ/сут!";
        QTest::newRow("no voltage") << int(Kind::EndNotBefore) << 0.0 << std::nan("") << 30.0 << ""
                                    << "  Напряжение в критерии должно быть больше 0 и не больше 1000 В!";
    }
    void texts() {
        QFETCH(int, kind);
        QFETCH(double, rate);
        QFETCH(double, volts);
        QFETCH(double, days);
        QFETCH(QString, text);
        QFETCH(QString, error);
        const AcceptanceCriterion c{Kind(kind), rate, volts, days, false};
        QCOMPARE(CriterionError(c).value_or(QString()), error);
        if (!text.isEmpty()) QCOMPARE(CriterionText(c), text);
        QCOMPARE(CriterionKindOfKey(CriterionKey(c.Type)), std::optional(c.Type));
    }

    // Asked after every reading, the decision is taken at the looks alone (a projection each, never
    // more), and is what one question over the whole list finds; the first decision stands.
    void looksOnly() {
        const std::vector<Reading> readings = Exponential(10, 7);
        const AcceptanceCriterion c{Kind::VoltageAfter, 0, 1.0, 10, false};
        CriterionTracker tracker(c);
        std::optional<double> decidedAt;
        for (std::size_t n = 1; n <= readings.size(); ++n) {
            const CriterionDecision& d = tracker.Update(std::span(readings).first(n));
            if (decidedAt) QCOMPARE(d.DecidedDays, *decidedAt);
            if (d.Decided() && !decidedAt) decidedAt = d.DecidedDays;
        }
        QVERIFY(decidedAt);
        QVERIFY(tracker.Judgements() <= CriterionLooks);
        const CriterionDecision once = DecideCriterion(readings, c);
        QCOMPARE(int(once.Verdict), int(CriterionVerdict::Meets));
        QCOMPARE(once.DecidedDays, *decidedAt);
        // Decided at a look: the first reading at or past one of the schedule's times.
        bool atLook = false;
        for (int j = 0; j < CriterionLooks; ++j)
            atLook = atLook || std::abs(CriterionLookDays(c, j) - *decidedAt) < 1.0 / 24;
        QVERIFY(atLook);
        // Another list in its place starts the decision anew.
        const std::vector<Reading> other = Exponential(1, 8);
        QVERIFY(!tracker.Update(other).Decided());
    }

    // While undecided the earliest day it could be decided is told, ahead of the present reading; an
    // object at the limit gives none, or a later one.
    void earliest() {
        const std::vector<Reading> readings = Exponential(4, 9);
        const double truth = 1.2 + std::exp(-10.0 / 5);
        const CriterionDecision near =
            DecideCriterion(readings, {Kind::VoltageAfter, 0, truth - 0.05, 10, false});
        QVERIFY(!near.Decided());
        QVERIFY(near.EarliestDays > readings.back().Days - readings.front().Days);
        QVERIFY(near.EarliestDays <= 10 * CriterionLookRatio * CriterionLookRatio);
        const CriterionDecision at =
            DecideCriterion(readings, {Kind::VoltageAfter, 0, near.Estimate, 10, false});
        QVERIFY(!at.Decided());
        QVERIFY(!(at.EarliestDays < near.EarliestDays));
        // No criterion: nothing is judged.
        QVERIFY(!DecideCriterion(readings, {}).Decided());
    }

    // Objects with a known truth, the decision asked after every reading: wrong decisions at most the
    // stated rate over each kind's objects, and the far ones decided before the day judged in most runs.
    void monteCarlo_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("rate") << int(Kind::RateAtMost);
        QTest::newRow("voltage after") << int(Kind::VoltageAfter);
        QTest::newRow("end not before") << int(Kind::EndNotBefore);
    }
    void monteCarlo() {
        QFETCH(int, kind);
        CriterionRow all, far;
        for (const CoverageCase& p :
             CriterionPhysics({QStringLiteral("tau 5 d"), QStringLiteral("two stages")}))
            for (const CriterionCase& c : CriterionCasesOf(p, Kind(kind))) {
                const CriterionRow row = RunCriterionCase(c, Replicates, Seed);
                AddRow(all, row);
                if (c.Position.startsWith(u"far")) AddRow(far, row);
            }
        qInfo("%s: wrong %d of %d, decided %d, median day decided %.2f of the day judged",
              qPrintable(CriterionKey(Kind(kind))), all.Wrong, all.Replicates, all.Decided,
              all.MedianShare());
        QVERIFY(all.Wrong <= CriterionErrorRate * all.Replicates);
        QVERIFY(far.Decided >= 0.9 * far.Replicates);
        QVERIFY(far.MedianShare() < 1);
    }
};

QTEST_MAIN(TestCriterion)
#include "test_criterion.moc"
