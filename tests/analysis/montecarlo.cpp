// The projection's coverage table: every case of coverage.cpp with many replicates, the present
// projection against the one it replaced when that is compiled in (scripts/projection-coverage.sh).
// Prints a Markdown table; a third argument keeps only the cases whose name contains it.
#include "tests/analysis/coverage.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>

#ifdef KVR7_LEGACY_PROJECTION
#include "tests/analysis/legacyprojection.h"
#endif

namespace {

// Rounds to a whole per cent, so 997 of 1000 reads "100 %" though three missed. A zero whole gives
// a dash instead of a division by zero; this happens when no replicate stated the figure.
QString Percent(int part, int whole) {
    return whole > 0 ? QString::number(100.0 * part / whole, 'f', 0) + QStringLiteral(" %")
                     : QStringLiteral("—");
}

// The mean is over the BiasCount replicates that contributed to the sum, not over all replicates,
// and it keeps its sign.
QString Bias(const CoverageRow& row) {
    return row.BiasCount > 0 ? QString::number(row.BiasSum / row.BiasCount, 'f', 2) + QStringLiteral(" d")
                             : QStringLiteral("—");
}

// The median width of the stated intervals with both ends: what the coverage costs.
QString MedianWidth(CoverageRow row) {
    // Without this return, middle would be the end iterator of an empty vector and be dereferenced
    // below.
    if (row.Widths.empty()) return QStringLiteral("—");
    // For an even count this is the upper of the two middle values: with 4 widths, index 2, the
    // third smallest.
    const auto middle = row.Widths.begin() + std::ptrdiff_t(row.Widths.size() / 2);
    // Only the middle element needs its sorted place. This reorders Widths, which is why the row
    // is taken by value.
    std::nth_element(row.Widths.begin(), middle, row.Widths.end());
    return QString::number(*middle, 'g', 2) + QStringLiteral(" d");
}

// Coverage, with what else the projection said: cannot, warned, not reached, may not be reached.
QString Said(const CoverageRow& row) {
    // Notes are replicate counts, not per cents, and zero counts are dropped: 190 covered of 200
    // with 3 refusals reads "95 % (cannot 3)".
    QStringList notes;
    if (row.Cannot > 0) notes << QStringLiteral("cannot %1").arg(row.Cannot);
    if (row.Warned > 0) notes << QStringLiteral("warned %1").arg(row.Warned);
    if (row.MayNotBeReached > 0) notes << QStringLiteral("may not %1").arg(row.MayNotBeReached);
    if (row.NotReached > 0) notes << QStringLiteral("not reached %1").arg(row.NotReached);
    if (row.BeyondHorizon > 0) notes << QStringLiteral("beyond the horizon %1").arg(row.BeyondHorizon);
    if (row.DailyCycle > 0) notes << QStringLiteral("daily cycle %1").arg(row.DailyCycle);
    const QString coverage = Percent(row.Covered, row.Replicates);
    return notes.isEmpty() ? coverage
                           : coverage + QStringLiteral(" (") + notes.join(QStringLiteral(", ")) + u')';
}

} // namespace

int main(int argc, char* argv[]) {
    // Must exist before arguments() is called below.
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Text that is not a number becomes 0 here, not the default of 200.
    const int replicates = args.size() > 1 ? args[1].toInt() : 200;
    const std::uint64_t seed = args.size() > 2 ? args[2].toULongLong() : 1;
    const QString only = args.size() > 3 ? args[3] : QString();
    std::printf(
        "| case | truth | coverage before | coverage after | confidently wrong before | confidently wrong "
        "after | first reading at or below covered before | first reading at or below covered after | bias "
        "before | bias after | median width before | median width after |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const CoverageCase& c : CoverageCases()) {
        // The match is case-sensitive; with no third argument the filter is empty and every name
        // passes.
        if (!c.Name.contains(only)) continue;
        // Both projections must get the same case, replicate count and seed, or the before and
        // after columns are no longer comparable.
        const CoverageRow after = RunCase(c, replicates, seed, [](const std::vector<Reading>& r, double end) {
            return ProjectEndVoltage(r, end);
        });
#ifdef KVR7_LEGACY_PROJECTION
        const CoverageRow before = RunCase(c, replicates, seed, LegacyProjection);
        const QString beforeCoverage = Said(before);
        const QString beforeWrong = Percent(before.ConfidentlyWrong, before.Replicates);
        const QString beforeBias = Bias(before);
        const QString beforeWidth = MedianWidth(before);
        // Divided by the replicates that stated a first reading, so a former projection without
        // that field shows a dash.
        const QString beforeFirst = Percent(before.FirstBelowCovered, before.FirstBelowStated);
#else
        // Dashes keep the twelve columns in place when the former projection is not compiled in.
        const QString beforeCoverage = QStringLiteral("—");
        const QString beforeWrong = QStringLiteral("—");
        const QString beforeBias = QStringLiteral("—");
        const QString beforeWidth = QStringLiteral("—");
        const QString beforeFirst = QStringLiteral("—");
#endif
        // The argument order must follow the header printed above. The temporaries behind
        // qPrintable live until printf returns.
        std::printf(
            "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", qPrintable(c.Name),
            qPrintable(c.Truth), qPrintable(beforeCoverage), qPrintable(Said(after)), qPrintable(beforeWrong),
            qPrintable(Percent(after.ConfidentlyWrong, after.Replicates)), qPrintable(beforeFirst),
            qPrintable(Percent(after.FirstBelowCovered, after.FirstBelowStated)), qPrintable(beforeBias),
            qPrintable(Bias(after)), qPrintable(beforeWidth), qPrintable(MedianWidth(after)));
        // Shows each row as soon as its case is done, even when the output goes to a file or pipe.
        std::fflush(stdout);
    }
    return 0;
}
