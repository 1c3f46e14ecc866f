// One receive tick with four frames in the read, and the command frame alone.
#include "link/commandframe.h"
#include "link/devicestate.h"
#include "link/frames.h"
#include "link/instrumenttime.h"
#include "link/receiveloop.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {
void BM_ReceiveTickFourFrames(benchmark::State& state) {
    // DevState is shared by both benchmarks, and the library may call each function several times,
    // so every call starts from a default state.
    DevState = DeviceState{};
    std::uint8_t read[4 * FrameSize];
    for (int k = 0; k < 4; ++k) {
        TelemetryFrame f;
        f.Mode = 2;
        // Ticks and Sequence rise together: k = 0 gives one second and 1, k = 3 gives four seconds
        // and 4.
        f.Ticks = static_cast<std::uint64_t>(TicksPerSecond * (k + 1));
        f.Adc = 1200;
        f.EeRecCount = 3;
        f.Sequence = static_cast<std::uint16_t>(k + 1);
        const FrameBytes b = EncodeTelemetry(f);
        std::memcpy(read + k * FrameSize, b.data(), FrameSize);
    }
    LinkHooks hooks;
    // Each tick gets the same four frames again, so Ticks and Sequence jump back after the first
    // pass. The size argument is ignored: the buffer must hold 4 * FrameSize bytes.
    hooks.Read = [&](std::uint8_t* buffer, int) {
        std::memcpy(buffer, read, sizeof read);
        return static_cast<int>(sizeof read);
    };
    hooks.Write = [](const std::uint8_t* data, int) { benchmark::DoNotOptimize(data[63]); };
    hooks.ShowDevTicks = [](const QString& text) { benchmark::DoNotOptimize(text.size()); };
    hooks.StopReconnect = [] {};
    hooks.ManualLevel = [] { return false; };
    ReceiveLoop loop(hooks);
    for (auto _ : state)
        loop.Tick();
}
BENCHMARK(BM_ReceiveTickFourFrames)->Unit(benchmark::kMicrosecond);

void BM_ReceiveTickJunk(benchmark::State& state) {
    DevState = DeviceState{};
    std::uint8_t junk[ReceiveLoop::MaxRead];
    // The step 37 is odd, so the bytes (11, 48, 85, ...) run through all 256 values before
    // repeating.
    for (int i = 0; i < ReceiveLoop::MaxRead; ++i)
        junk[i] = static_cast<std::uint8_t>(i * 37 + 11);
    LinkHooks hooks;
    // Fills the whole request; max must not exceed MaxRead, the size of junk.
    hooks.Read = [&](std::uint8_t* buffer, int max) {
        std::memcpy(buffer, junk, static_cast<std::size_t>(max));
        return max;
    };
    ReceiveLoop loop(hooks);
    for (auto _ : state)
        loop.Tick();
}
BENCHMARK(BM_ReceiveTickJunk)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
