// The acceptance criterion's decisions on objects with a known truth, asked at every reading: every
// kind against every physics of the run, just inside, just outside and far from its limit. Prints a
// Markdown table (scripts/criterion-montecarlo.sh).
#include "tests/analysis/criterioncases.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// A dash for an empty whole avoids dividing by zero.
QString Percent(int part, int whole) {
    return whole > 0 ? QString::number(100.0 * part / whole, 'f', 1) + QStringLiteral(" %")
                     : QStringLiteral("—");
}

// MedianShare gives NaN when nothing was decided, which prints as a dash.
QString Share(double share) {
    return std::isfinite(share) ? QString::number(share, 'f', 2) : QStringLiteral("—");
}

} // namespace

// Arguments are the replicates per case, the seed, then names of physics.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Text that is not a number becomes 0 replicates, and the table then shows dashes.
    const int replicates = args.size() > 1 ? args[1].toInt() : 200;
    const std::uint64_t seed = args.size() > 2 ? args[2].toULongLong() : 1;
    // The physics by name after the seed; all of the table's without.
    std::vector<QString> names;
    for (qsizetype i = 3; i < args.size(); ++i)
        names.push_back(args[i]);
    if (names.empty())
        names = {QStringLiteral("tau 5 d"),        QStringLiteral("tau 1 y"),
                 QStringLiteral("two stages"),     QStringLiteral("log relaxation, day 60"),
                 QStringLiteral("supercapacitor"), QStringLiteral("daily cycle")};
    const std::vector<CoverageCase> physics = CriterionPhysics(names);
    std::printf(
        "| criterion | physics | truth | wrong decisions | decided | median day decided / day judged |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (AcceptanceCriterion::Kind kind :
         {AcceptanceCriterion::Kind::RateAtMost, AcceptanceCriterion::Kind::VoltageAfter,
          AcceptanceCriterion::Kind::EndNotBefore}) {
        // Pools the physics and positions of one kind for the bold row.
        CriterionRow total;
        for (const CoverageCase& p : physics) {
            for (const CriterionCase& c : CriterionCasesOf(p, kind)) {
                // Each case gets the same seed, so the four positions of one physics are judged on
                // identical readings and differ only in their limit.
                const CriterionRow row = RunCriterionCase(c, replicates, seed);
                AddRow(total, row);
                // Wrong decisions are a share of all replicates, not of the decided ones: 2 wrong
                // among 50 decided of 200 prints 1.0 %.
                std::printf("| %s | %s | %s (%s) | %s | %s | %s |\n", qPrintable(CriterionKey(kind)),
                            qPrintable(p.Name), qPrintable(c.Position), c.Meets ? "meets" : "fails",
                            qPrintable(Percent(row.Wrong, row.Replicates)),
                            qPrintable(Percent(row.Decided, row.Replicates)),
                            qPrintable(Share(row.MedianShare())));
                // Shows each row as soon as it is done, even when the output goes to a file or
                // pipe.
                std::fflush(stdout);
            }
        }
        // The median here is taken over the pooled shares and is not an average of the rows'
        // medians, so cases decided more often weigh more.
        std::printf("| **%s** | all | all | **%s** | %s | **%s** |\n", qPrintable(CriterionKey(kind)),
                    qPrintable(Percent(total.Wrong, total.Replicates)),
                    qPrintable(Percent(total.Decided, total.Replicates)),
                    qPrintable(Share(total.MedianShare())));
    }
    return 0;
}
