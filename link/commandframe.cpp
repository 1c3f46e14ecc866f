/*
 * Packs the station's shared state into the bytes of one command frame. One-shot requests become
 * bits in three command bytes and are used up by it, while the task, the coefficients and the
 * record index are copied afresh on each call. Two calls in a row therefore give different frames
 * if a request was pending.
 */
#include "link/commandframe.h"

#include "link/devicestate.h"
#include "link/frames.h"

namespace {
// Sets `bit` in `byte` when the request is pending, and clears the request.
void Carry(bool& request, std::uint8_t& byte, std::uint8_t bit) {
    if (request) {
        // OR keeps the bits that earlier calls put in the same byte.
        byte |= bit;
        request = false;
    }
}
} // namespace

void BuildCommandFrame(bool manualLevel, std::uint8_t out[64]) {
    using namespace CommandBits;
    DeviceState& s = DevState;
    CommandFrame f;
    // A level, not a request: its bits go into every frame built while it is true.
    if (manualLevel) f.Byte1 |= Manual1High;
    Carry(s.Requests.ReqDiv5On, f.Byte1, Div5On);
    Carry(s.Requests.ReqDiv5Off, f.Byte1, Div5Off);
    Carry(s.Requests.ReqDiv25On, f.Byte1, Div25On);
    Carry(s.Requests.ReqDiv25Off, f.Byte1, Div25Off);
    Carry(s.Requests.ReqDiv125On, f.Byte1, Div125On);
    Carry(s.Requests.ReqDiv125Off, f.Byte1, Div125Off);
    if (manualLevel) f.Byte1 |= Manual1Low;

    Carry(s.Requests.ReqUScale, f.Byte2, StoreUScale);
    Carry(s.Requests.ReqUScale5, f.Byte2, StoreUScale5);
    Carry(s.Requests.ReqUScale25, f.Byte2, StoreUScale25);
    Carry(s.Requests.ReqUScale125, f.Byte2, StoreUScale125);

    Carry(s.Requests.ReqStart, f.Byte3, Start);
    Carry(s.Requests.ReqStop, f.Byte3, Stop);
    if (manualLevel) f.Byte3 |= Manual3;
    Carry(s.Requests.ReqKeyOn, f.Byte3, KeyOn);
    Carry(s.Requests.ReqKeyOff, f.Byte3, KeyOff);

    f.TEnd = static_cast<std::uint64_t>(s.Task.TaskTEnd);
    f.UEnd = s.Task.TaskUEnd;
    f.UScale = s.Task.UScaleSet;
    f.RecordIndex = s.Link.RecIndex;
    const FrameBytes bytes = EncodeCommand(f);
    for (int i = 0; i < FrameSize; ++i)
        out[i] = bytes[i];
}
