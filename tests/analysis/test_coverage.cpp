// The projection's stated interval against the truth on synthetic tests: a seeded grid of the cases
// where a projection misleads (slow bends, a limit near the end voltage, the end just below the last
// reading, few readings, readings that are not one exponential, and the physics laboratories record:
// logarithmic relaxation, a supercapacitor's redistribution and diffusion, a short check, a knee, a
// daily swing, a long clean test), enough replicates of each to tell a 95 % interval from a 75 % one.
// The larger run and its table: scripts/projection-coverage.sh.
#include "tests/analysis/coverage.h"

#include <QTest>

namespace {

constexpr int Replicates = 100;
// Stated answers that miss the truth with no warning: at most this share in any case.
constexpr double ConfidentlyWrongAtMost = 0.10;
constexpr std::uint64_t Seed = 20250310;

const CoverageCase& CaseNamed(const QString& name) {
    static const std::vector<CoverageCase> cases = CoverageCases();
    for (const CoverageCase& c : cases)
        if (c.Name == name) return c;
    qFatal("no coverage case %s", qPrintable(name));
}

} // namespace

class TestCoverage : public QObject {
    Q_OBJECT
private slots:
    void coverage_data();
    void coverage();
};

void TestCoverage::coverage_data() {
    QTest::addColumn<QString>("name");
    // Shares of the replicates: covered (or told it cannot be projected, where departures are the
    // point), at least; warned, at least; projected to a time, at most; "not reached", at most.
    QTest::addColumn<double>("covered");
    QTest::addColumn<double>("warned");
    QTest::addColumn<double>("projected");
    QTest::addColumn<double>("notReached");
    // At least: answers that tell the crossing lies beyond the horizon; the first reading at or below
    // the end voltage within its stated interval (of those stated); a daily cycle found.
    QTest::addColumn<double>("beyondHorizon");
    QTest::addColumn<double>("firstBelow");
    QTest::addColumn<double>("cycle");
    for (const char* name :
         {"tau 6 h", "tau 5 d", "tau 20 d irregular", "ADC steps", "outliers", "tau 1 y", "tau 1 y exact",
          "end 1 mV below last", "end 5 mV below last", "8 readings", "10 readings", "limit 5 mV below"})
        QTest::newRow(name) << QString::fromLatin1(name) << 0.88 << 0.0 << 1.0 << 0.05 << 0.0 << 0.0 << 0.0;
    // Far beyond the test: the curve reaches 1.8 V at day 220, seven spans after 30 days: told as beyond
    // the horizon, "not reached" only within it.
    QTest::newRow("tau 3 y") << QStringLiteral("tau 3 y") << 0.88 << 0.0 << 1.0 << 1.0 << 0.9 << 0.0 << 0.0;
    // Never reached: a projected time is the exception a 95 % level allows.
    QTest::newRow("limit 5 mV above")
        << QStringLiteral("limit 5 mV above") << 0.88 << 0.0 << 0.08 << 1.0 << 0.0 << 0.0 << 0.0;
    // Two time constants: one of the forms with a leak follows the slow one.
    QTest::newRow("two stages") << QStringLiteral("two stages") << 0.85 << 0.0 << 1.0 << 0.0 << 0.0 << 0.0
                                << 0.0;
    QTest::newRow("object swapped") << QStringLiteral("object swapped") << 0.88 << 0.95 << 1.0 << 0.0 << 0.0
                                    << 0.0 << 0.0;
    QTest::newRow("last reading off")
        << QStringLiteral("last reading off") << 0.88 << 0.95 << 1.0 << 0.0 << 0.0 << 0.0 << 0.0;
    // The physics laboratories record: stated, and right at the stated level. The long clean test (two
    // years, thousands of readings) runs in the larger Monte Carlo only: under the sanitizers its
    // replicates take minutes, and its figures are in docs/test-analysis.md.
    for (const char* name :
         {"log relaxation, day 45", "log relaxation, day 60", "supercapacitor", "short check"})
        QTest::newRow(name) << QString::fromLatin1(name) << 0.85 << 0.0 << 1.0 << 0.0 << 0.0 << 0.85 << 0.0;
    // A knee the readings cannot show, 57 days after a 40-day window: the straight fall seen reaches the
    // end voltage more than twice the window ahead, told so: a lower bound, or not before the horizon,
    // that holds (a fall twice as fast is allowed for).
    QTest::newRow("knee") << QStringLiteral("knee") << 0.85 << 0.0 << 1.0 << 1.0 << 0.9 << 0.85 << 0.0;
    // A daily swing: found, and the first reading at or below the end voltage within its interval.
    QTest::newRow("daily cycle") << QStringLiteral("daily cycle") << 0.85 << 0.0 << 1.0 << 0.0 << 0.0 << 0.85
                                 << 0.9;
}

void TestCoverage::coverage() {
    QFETCH(QString, name);
    QFETCH(double, covered);
    QFETCH(double, warned);
    QFETCH(double, projected);
    QFETCH(double, notReached);
    QFETCH(double, beyondHorizon);
    QFETCH(double, firstBelow);
    QFETCH(double, cycle);
    const CoverageCase& c = CaseNamed(name);
    const CoverageRow row =
        RunCase(c, Replicates, Seed, [](const std::vector<Reading>& readings, double end) {
            return ProjectEndVoltage(readings, end);
        });
    const double n = row.Replicates;
    const QString figures =
        QStringLiteral(
            "%1: covered %2, cannot %3, warned %4, projected %5, may not %6, not reached %7, "
            "before the last reading %8, bias %9 d, confidently wrong %10, beyond the horizon %11, "
            "first reading covered %12 of %13, daily cycle %14, early readings left out %15")
            .arg(name)
            .arg(row.Covered)
            .arg(row.Cannot)
            .arg(row.Warned)
            .arg(row.Projected)
            .arg(row.MayNotBeReached)
            .arg(row.NotReached)
            .arg(row.BeforeLast)
            .arg(row.BiasCount > 0 ? row.BiasSum / row.BiasCount : 0.0)
            .arg(row.ConfidentlyWrong)
            .arg(row.BeyondHorizon)
            .arg(row.FirstBelowCovered)
            .arg(row.FirstBelowStated)
            .arg(row.DailyCycle)
            .arg(row.EarlyLeftOut);
    qInfo("%s", qPrintable(figures));
    // Where readings depart from the model, saying so is as good as covering.
    const bool departs = warned > 0;
    QVERIFY2((row.Covered + (departs ? row.Cannot : 0)) >= covered * n, qPrintable(figures));
    QVERIFY2(row.Warned >= warned * n, qPrintable(figures));
    QVERIFY2(row.Projected <= projected * n, qPrintable(figures));
    QVERIFY2(row.NotReached <= notReached * n, qPrintable(figures));
    QVERIFY2(row.BeforeLast == 0, qPrintable(figures));
    if (!departs) QVERIFY2(row.Cannot <= 0.05 * n, qPrintable(figures));
    QVERIFY2(row.ConfidentlyWrong <= ConfidentlyWrongAtMost * n, qPrintable(figures));
    QVERIFY2(row.BeyondHorizon >= beyondHorizon * n, qPrintable(figures));
    QVERIFY2(row.FirstBelowCovered >= firstBelow * row.FirstBelowStated, qPrintable(figures));
    QVERIFY2(row.DailyCycle >= cycle * n, qPrintable(figures));
    // The outlier rule leaves a settling that a form explains in the fit.
    if (c.Curve) QVERIFY2(row.EarlyLeftOut == 0, qPrintable(figures));
}

QTEST_GUILESS_MAIN(TestCoverage)
#include "test_coverage.moc"
