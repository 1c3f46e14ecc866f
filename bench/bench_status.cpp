// Figures for one pass of the status refresh on the real window: steady (nothing changed since the last
// pass), with every shown value changing, with the link going up and down, and with a long results path
// that must be shortened afresh in every pass.
#include "app/tmf.h"
#include "link/devicestate.h"
#include "link/instrumenttime.h"
#include "platform/messagebox.h"
#include "ui_tmf.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QString LongPath = QStringLiteral("/home/оператор/Документы/Саморазряд/2024/партия 17/") +
                         QString(120, u'ж') + QStringLiteral(".txt");

// The window in a folder of its own (the settings load writes there), shown offscreen, with the timers
// stopped so that only the measured passes run.
std::unique_ptr<TMF> MakeWindow() {
    static QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    SetMessageHandler([](const QString&) {});
    DevState = DeviceState{};
    auto window = std::make_unique<TMF>();
    for (QTimer* timer : {window->Timer_100Hz, window->TimerRdr, window->TimerDTest, window->TimerConnect})
        timer->stop();
    window->show();
    DevState.Link.LinkAlive = true;
    DevState.Telemetry.DevMode = 2;
    DevState.Telemetry.TestRunning = true;
    DevState.Telemetry.KeyUOn = true;
    DevState.Telemetry.EeRecCount = 13;
    DevState.Telemetry.EeRecCountMax = 40;
    DevState.Telemetry.MeasPeriod = TicksPerSecond * 3600;
    DevState.Files.SelfRezFileName = LongPath;
    window->RefreshStatus();
    QApplication::processEvents();
    return window;
}

void BM_PassSteady(benchmark::State& state) {
    auto window = MakeWindow();
    for (auto _ : state)
        window->RefreshStatus();
}
BENCHMARK(BM_PassSteady)->Unit(benchmark::kMicrosecond);

void BM_PassValuesChanging(benchmark::State& state) {
    auto window = MakeWindow();
    int i = 0;
    for (auto _ : state) {
        ++i;
        DevState.Telemetry.UShown = 1.0f + 0.001f * float(i % 1000);
        DevState.Telemetry.AdcUShown = 625 + std::uint32_t(i % 1000);
        DevState.Telemetry.EeRecCount = std::uint16_t(1 + i % 40);
        DevState.Telemetry.FramePeriodAvg = 0.2f + 0.0001f * float(i % 100);
        DevState.Telemetry.MeasPeriod = TicksPerSecond * (3600 + i);
        DevState.Telemetry.KeyUOn = i % 2;
        DevState.Telemetry.Div25On = i % 3 == 0;
        window->RefreshStatus();
    }
}
BENCHMARK(BM_PassValuesChanging)->Unit(benchmark::kMicrosecond);

void BM_PassLinkToggling(benchmark::State& state) {
    auto window = MakeWindow();
    bool up = false;
    for (auto _ : state) {
        up = !up;
        DevState.Link.LinkAlive = up;
        window->RefreshStatus();
    }
}
BENCHMARK(BM_PassLinkToggling)->Unit(benchmark::kMicrosecond);

// The worst case: a different long path in every pass, so nothing measured before can be reused.
void BM_PassNewLongPath(benchmark::State& state) {
    auto window = MakeWindow();
    const QString paths[] = {LongPath, LongPath + QStringLiteral(".bak")};
    int i = 0;
    for (auto _ : state) {
        DevState.Files.SelfRezFileName = paths[++i % 2];
        window->RefreshStatus();
    }
}
BENCHMARK(BM_PassNewLongPath)->Unit(benchmark::kMicrosecond);

} // namespace
