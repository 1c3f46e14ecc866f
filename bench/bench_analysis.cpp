// The test summary (and the projection in it alone, over a long test the competing forms are fitted to)
// and the CSV export over results lists of 10^4 to 10^6 readings: both run on the GUI thread when the
// operator asks, so they must take well under a second at a year of readings.
#include "analysis/instrumentclock.h"
#include "analysis/projection.h"
#include "analysis/readings.h"
#include "analysis/summary.h"
#include "link/instrumenttime.h"
#include "link/receiveloop.h"
#include "results/readingscsv.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int64_t TicksPerMinute = TicksPerSecond * 60;

// A long test as the station keeps it: one reading a minute falling from 2.2 V towards 1.2 V.
LineStore ResultsList(std::int64_t readings) {
    LineStore lines;
    lines.Add(QStringLiteral("Время,сут.   U,В"));
    for (std::int64_t minute = 1; minute <= readings; ++minute)
        lines.Add(FormatRecordLine(minute * TicksPerMinute, 1.2 + std::exp(-double(minute) / 300000.0)));
    return lines;
}

void BM_Summary(benchmark::State& state) {
    const LineStore lines = ResultsList(state.range(0));
    const InstrumentTask task{true, 1.3, 1000, 2, 60.0 / SecondsPerDay};
    for (auto _ : state) {
        const TestSummary summary = SummarizeTest(ReadingsOfList(lines), task);
        benchmark::DoNotOptimize(summary.ToEndVoltage.Days);
    }
}

// The projection alone over a long test that the competing forms are there for: a logarithmic
// relaxation with a leak and a settling no form follows, read to the millivolt with 0.3 mV of scatter.
void BM_ProjectionLongTest(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    std::vector<Reading> readings;
    readings.reserve(std::size_t(n));
    std::uint64_t seed = 1;
    for (std::int64_t i = 0; i < n; ++i) {
        const double t = 730.0 * double(i) / double(n - 1);
        // A deterministic scatter: the sum of four uniform deviates from a linear congruential sequence.
        double scatter = 0;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            scatter += double(seed >> 11) / 9007199254740992.0 - 0.5;
        }
        const double v = 3.0 - 0.02 * std::log1p(t / 0.5) - 0.0002 * t + 0.003 * std::expm1(-t / 3) +
                         0.0003 * scatter * std::sqrt(3.0);
        readings.push_back({t, std::round(v * 1000) / 1000});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectEndVoltage(readings, 2.66).Days);
}

void BM_ExportCsv(benchmark::State& state) {
    const ReadingList list = ReadingsOfList(ResultsList(state.range(0)));
    const qint64 zero = QDateTime::currentMSecsSinceEpoch();
    const CalendarOf calendar = [zero](double days) -> std::optional<QDateTime> {
        return LocalDateTimeOf(zero + qint64(days * 86'400'000));
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadingsCsv(list.Readings, calendar, {}).size());
}

} // namespace

BENCHMARK(BM_Summary)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectionLongTest)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
