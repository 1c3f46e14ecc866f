#include "commandframe.h"

#include "devicestate.h"
#include "frames.h"

namespace {
// Sets `bit` in `byte` when the request is pending, and clears the request.
void Carry(bool& request, std::uint8_t& byte, std::uint8_t bit) {
    if (request) {
        byte |= bit;
        request = false;
    }
}
} // namespace

void BuildCommandFrame(bool manualLevel, std::uint8_t out[64]) {
    using namespace CommandBits;
    DeviceState& s = DevState;
    CommandFrame f;
    if (manualLevel) f.Byte1 |= Manual1High;
    Carry(s.ReqDiv5On, f.Byte1, Div5On);
    Carry(s.ReqDiv5Off, f.Byte1, Div5Off);
    Carry(s.ReqDiv25On, f.Byte1, Div25On);
    Carry(s.ReqDiv25Off, f.Byte1, Div25Off);
    Carry(s.ReqDiv125On, f.Byte1, Div125On);
    Carry(s.ReqDiv125Off, f.Byte1, Div125Off);
    if (manualLevel) f.Byte1 |= Manual1Low;

    Carry(s.ReqUScale, f.Byte2, StoreUScale);
    Carry(s.ReqUScale5, f.Byte2, StoreUScale5);
    Carry(s.ReqUScale25, f.Byte2, StoreUScale25);
    Carry(s.ReqUScale125, f.Byte2, StoreUScale125);

    Carry(s.ReqStart, f.Byte3, Start);
    Carry(s.ReqStop, f.Byte3, Stop);
    if (manualLevel) f.Byte3 |= Manual3;
    Carry(s.ReqKeyOn, f.Byte3, KeyOn);
    Carry(s.ReqKeyOff, f.Byte3, KeyOff);

    f.TEnd = static_cast<std::uint64_t>(s.TaskTEnd);
    f.UEnd = s.TaskUEnd;
    f.UScale = s.UScaleSet;
    f.RecordIndex = s.RecIndex;
    const FrameBytes bytes = EncodeCommand(f);
    for (int i = 0; i < FrameSize; ++i)
        out[i] = bytes[i];
}
