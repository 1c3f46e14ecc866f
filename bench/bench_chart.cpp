// Chart costs at 10^4 to 10^6 readings: the repaint (which must fit in a 16 ms frame) and the rebuild of
// the whole chart from the results list (what start-up and a change of time unit cost; a record taken
// adds only its own point, see bench_results).
#include "chartwidget.h"
#include "numtext.h"
#include "rebuild.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A results list as the receive loop writes it: a self-discharge curve over `days`, optionally noisy.
LineStore ResultsList(int count, double days, double noise) {
    LineStore lines;
    lines.Add(QStringLiteral("Время,сут.   U,В"));
    for (int i = 0; i < count; ++i) {
        const double t = days * (i + 1) / count;
        const double u = 12.6 - 0.8 * (1.0 - std::exp(-3.0 * t / days)) + noise * std::sin(i * 12.9898);
        lines.Add(FormatFixed(t, 15, 8) + QLatin1Char(' ') + FormatFixed(u, 10, 3));
    }
    return lines;
}

void Paint(benchmark::State& state, double noise, bool markers) {
    ChartWidget chart;
    chart.resize(585, 425);
    chart.SetPointerVisible(markers);
    RebuildChart(ResultsList(static_cast<int>(state.range(0)), 40.0, noise), chart);
    QImage image(chart.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        chart.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["points"] = static_cast<double>(chart.Points().size());
}

void BM_PaintSmooth(benchmark::State& state) {
    Paint(state, 0.0, true);
}
void BM_PaintSmoothNoMarkers(benchmark::State& state) {
    Paint(state, 0.0, false);
}
// Every column spans a band of the plot: the worst case for the markers.
void BM_PaintNoisy(benchmark::State& state) {
    Paint(state, 0.05, true);
}

void BM_Rebuild(benchmark::State& state) {
    ChartWidget chart;
    const LineStore lines = ResultsList(static_cast<int>(state.range(0)), 40.0, 0.0);
    for (auto _ : state) {
        RebuildChart(lines, chart);
        benchmark::DoNotOptimize(chart.Points().data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The locale conversion alone on the same texts, for comparison with the rebuild's own parsing.
void BM_ParseFloatOnly(benchmark::State& state) {
    const LineStore store = ResultsList(static_cast<int>(state.range(0)), 40.0, 0.0);
    const QStringList lines = store.Lines();
    for (auto _ : state) {
        double sum = 0.0;
        for (qsizetype k = 1; k < lines.size(); ++k) {
            const QStringView line(lines[k]);
            sum += ParseFloat(line.first(10)).value_or(0.0) + ParseFloat(line.sliced(11)).value_or(0.0);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_PaintSmooth)->Arg(500)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintSmoothNoMarkers)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintNoisy)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebuild)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFloatOnly)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetStationLocale(QLocale(QLocale::Russian, QLocale::Russia));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
