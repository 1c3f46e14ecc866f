// Chart costs at 10^5 readings: the repaint (which must fit in a 16 ms frame) and the rebuild from the
// results list (which runs inside the receive loop's tick for every record taken).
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
QStringList ResultsList(int count, double days, double noise) {
    QStringList lines{QStringLiteral("Время,сут.   U,В")};
    lines.reserve(count + 1);
    for (int i = 0; i < count; ++i) {
        const double t = days * (i + 1) / count;
        const double u = 12.6 - 0.8 * (1.0 - std::exp(-3.0 * t / days)) + noise * std::sin(i * 12.9898);
        lines << FormatFixed(t, 15, 8) + QLatin1Char(' ') + FormatFixed(u, 10, 3);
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
    const QStringList lines = ResultsList(static_cast<int>(state.range(0)), 40.0, 0.0);
    for (auto _ : state) {
        RebuildChart(lines, chart);
        benchmark::DoNotOptimize(chart.Points().data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The locale conversion alone on the same texts, for comparison with the rebuild's own parsing.
void BM_ParseFloatOnly(benchmark::State& state) {
    const QStringList lines = ResultsList(static_cast<int>(state.range(0)), 40.0, 0.0);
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

BENCHMARK(BM_PaintSmooth)->Arg(500)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintSmoothNoMarkers)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintNoisy)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebuild)->Arg(100000)->Unit(benchmark::kMillisecond);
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
