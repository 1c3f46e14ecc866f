// The test summary and the CSV export over results lists of 10^4 to 10^6 readings: both run on the GUI
// thread when the operator asks, so they must take well under a second at a year of readings.
#include "analysis/instrumentclock.h"
#include "analysis/readings.h"
#include "analysis/summary.h"
#include "link/instrumenttime.h"
#include "link/receiveloop.h"
#include "results/readingscsv.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

#include <cmath>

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
BENCHMARK(BM_ExportCsv)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
