// Chart costs at 10^4 to 10^6 readings: the repaint (which must fit in a 16 ms frame), in the fitted view,
// in zoomed views and under a moving cursor, and the rebuild of the whole chart from the results list
// (what start-up and a change of time unit cost; a record taken adds only its own point, see
// bench_results).
#include "chart/chartwidget.h"
#include "chart/rebuild.h"
#include "link/instrumenttime.h"
#include "platform/numtext.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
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

// The whole chart drawn again, as after every change of the points or the view. (The widget keeps what it
// drew, so rendering the widget twice would draw it once: Paint is what a change costs.) `share` of the
// test is in the window, which starts at a third of the test; 1 is the fitted view.
void Paint(benchmark::State& state, double noise, bool markers, double share = 1.0) {
    ChartWidget chart;
    chart.resize(585, 425);
    chart.SetPointerVisible(markers);
    RebuildChart(ResultsList(static_cast<int>(state.range(0)), 40.0, noise), chart);
    if (share < 1.0) chart.ShowTime({40.0 / 3.0, 40.0 / 3.0 + 40.0 * share});
    QImage image(chart.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        chart.Paint(painter);
        painter.end();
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

// A tenth of the test in view: still far more points than columns, drawn through the envelope.
void BM_PaintZoomedTenth(benchmark::State& state) {
    Paint(state, 0.0, true, 0.1);
}
// A thousandth: 10^3 of 10^6 points, each drawn as a segment and a marker.
void BM_PaintZoomedThousandth(benchmark::State& state) {
    Paint(state, 0.0, true, 0.001);
}

// The mouse moving over the fitted view: each move finds the nearest reading and repaints the widget,
// which lays the chart it drew last and draws only the cursor on it.
void BM_Hover(benchmark::State& state) {
    ChartWidget chart;
    chart.resize(585, 425);
    RebuildChart(ResultsList(static_cast<int>(state.range(0)), 40.0, 0.0), chart);
    chart.SetCalendarSource([](double days) {
        return std::optional<QDateTime>(
            QDateTime(QDate(2024, 1, 1), QTime()).addSecs(qint64(days * SecondsPerDay)));
    });
    QImage image(chart.size(), QImage::Format_RGB32);
    chart.render(&image);
    const QRect plot = chart.PlotArea();
    int x = 0;
    for (auto _ : state) {
        const QPointF at(plot.left() + x, plot.center().y());
        QMouseEvent move(QEvent::MouseMove, at, chart.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&chart, &move);
        chart.render(&image);
        benchmark::DoNotOptimize(image.constBits());
        x = (x + 7) % plot.width();
    }
    state.counters["points"] = static_cast<double>(chart.Points().size());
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
BENCHMARK(BM_PaintZoomedTenth)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintZoomedThousandth)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hover)->Arg(1000000)->Unit(benchmark::kMillisecond);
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
