// The receive loop fed arbitrary reads; the state record's invariants are checked after every tick.
#include "link/devicestate.h"
#include "link/frames.h"
#include "link/receiveloop.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckInvariants(const ReceiveLoop& loop) {
    const DeviceState& s = DevState;
    Check(s.Telemetry.EeFull80 == ((s.Telemetry.StatusFlags1 & 0x80) != 0));
    Check(s.Telemetry.EeOverflow == ((s.Telemetry.StatusFlags1 & 0x40) != 0));
    Check(s.Telemetry.EeBufOverflow == ((s.Telemetry.StatusFlags1 & 0x20) != 0));
    Check(s.Telemetry.Div5On == ((s.Telemetry.StatusFlags2 & 0x80) != 0));
    Check(s.Telemetry.Div25On == ((s.Telemetry.StatusFlags2 & 0x40) != 0));
    Check(s.Telemetry.Div125On == ((s.Telemetry.StatusFlags2 & 0x20) != 0));
    Check(s.Telemetry.KeyUOn == ((s.Telemetry.StatusFlags2 & 0x10) != 0));
    Check(s.Telemetry.TestRunning == (s.Telemetry.DevMode == 2 || s.Telemetry.DevMode == 3));
    Check(s.Telemetry.EeRecCount == 0 || s.Telemetry.EeRecCountMax >= s.Telemetry.EeRecCount);
    Check(s.Telemetry.PeriodRingPos < 32);
    Check(s.Telemetry.DevTicks >= 0 && s.Telemetry.DevTicks < (std::int64_t{1} << 48));
    Check(s.Telemetry.AdcUShown == s.Telemetry.AdcU);
    Check(loop.PendingBytes() >= 0 && loop.PendingBytes() <= 2 * ReceiveLoop::MaxRead);
}
} // namespace

// Input: a sequence of reads, each a two-byte length (capped at 8192) followed by its bytes. A frame
// is easier to reach when some reads are exactly 64 bytes of a well-checksummed frame, so a read whose
// length byte has the top bit set gets its checksum fixed before it is delivered.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DevState = DeviceState{};
    std::size_t pos = 0;
    const std::uint8_t* chunk = nullptr;
    int chunkSize = 0;
    bool fixChecksum = false;
    int lines = 0;
    // Every third record cannot be stored: its index must not be acknowledged.
    std::uint16_t indexBefore = 0;
    bool refused = false;
    LinkHooks hooks;
    hooks.Read = [&](std::uint8_t* buffer, int max) {
        if (!chunk) return 0;
        const int n = chunkSize < max ? chunkSize : max;
        std::memcpy(buffer, chunk, static_cast<std::size_t>(n));
        if (fixChecksum && n >= FrameSize) {
            FrameBytes f;
            std::memcpy(f.data(), buffer, FrameSize);
            StoreFrameChecksum(f);
            std::memcpy(buffer, f.data(), FrameSize);
        }
        chunk = nullptr;
        return n;
    };
    hooks.Write = [&](const std::uint8_t* frame, int n) {
        Check(n == FrameSize && FrameChecksumValid(frame));
        // The answer to a record that could not be stored echoes the index taken before it.
        if (refused) Check(((frame[60] << 8) | frame[61]) == indexBefore);
        refused = false;
    };
    hooks.NewRecordLine = [&](const QString& line) {
        Check(line.count(QLatin1Char(' ')) == 1);
        indexBefore = DevState.Link.RecIndex;
        refused = ++lines % 3 == 0;
        return refused ? RecordOutcome::NotStored : RecordOutcome::Stored;
    };
    hooks.ManualLevel = [] { return false; };
    ReceiveLoop loop(hooks);
    while (pos + 2 <= size) {
        fixChecksum = (data[pos] & 0x80) != 0;
        int length = ((data[pos] & 0x7F) << 8) | data[pos + 1];
        pos += 2;
        if (length > ReceiveLoop::MaxRead) length = ReceiveLoop::MaxRead;
        if (static_cast<std::size_t>(length) > size - pos) length = static_cast<int>(size - pos);
        chunk = data + pos;
        chunkSize = length;
        pos += static_cast<std::size_t>(length);
        loop.Tick();
        CheckInvariants(loop);
    }
    // Whatever waits is taken by later ticks without new reads.
    for (int k = 0; k < 40; ++k) {
        loop.Tick();
        CheckInvariants(loop);
    }
    return 0;
}
