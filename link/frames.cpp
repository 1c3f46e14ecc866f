/*
 * Converts telemetry and command frames between structs and their 64-byte wire form. Each encoder
 * starts from zeroed bytes, writes the fields at fixed offsets and stores the checksum last,
 * because it sums the bytes before it. The decoders read the same offsets back, so an offset or
 * width has to change in both directions together.
 */
#include "link/frames.h"

#include <bit>

namespace {

std::uint64_t ReadBigEndian(const std::uint8_t* p, int width) {
    std::uint64_t v = 0;
    // Most significant byte first: 0x01, 0x02 gives 0x0102.
    for (int i = 0; i < width; ++i)
        v = (v << 8) | p[i];
    return v;
}

void WriteBigEndian(std::uint8_t* p, int width, std::uint64_t value) {
    // Fills from the last byte back, so value bits above the width are dropped: a 6-byte field
    // keeps the low 48.
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

float ReadFloatBigEndian(const std::uint8_t* p) {
    // Reinterprets the bits without numeric conversion: 0x3F800000 becomes 1.0f.
    return std::bit_cast<float>(static_cast<std::uint32_t>(ReadBigEndian(p, 4)));
}

void WriteFloatBigEndian(std::uint8_t* p, float value) {
    WriteBigEndian(p, 4, std::bit_cast<std::uint32_t>(value));
}

} // namespace

std::uint16_t FrameChecksum(const std::uint8_t* frame) {
    unsigned sum = 0;
    for (int i = 0; i < 62; ++i)
        sum += frame[i];
    // 62 bytes of at most 255 add up to at most 15810, so the mask never alters the sum.
    return static_cast<std::uint16_t>(sum & 0xFFFFu);
}

bool FrameChecksumValid(const std::uint8_t* frame) {
    const std::uint16_t sum = FrameChecksum(frame);
    return frame[62] == (sum >> 8) && frame[63] == (sum & 0xFF);
}

void StoreFrameChecksum(FrameBytes& frame) {
    const std::uint16_t sum = FrameChecksum(frame.data());
    frame[62] = static_cast<std::uint8_t>(sum >> 8);
    frame[63] = static_cast<std::uint8_t>(sum & 0xFF);
}

FrameBytes EncodeTelemetry(const TelemetryFrame& f) {
    FrameBytes b{};
    b[0] = f.Type;
    b[1] = f.StatusFlags1;
    b[2] = f.StatusFlags2;
    b[3] = f.Mode;
    WriteBigEndian(&b[4], 6, f.Ticks);
    WriteBigEndian(&b[10], 4, f.MeasPeriod);
    WriteBigEndian(&b[14], 2, f.Adc);
    // The four floats take bytes 16..31; bytes 32..47 keep their initial zeros, and
    // DecodeTelemetry skips them.
    for (int k = 0; k < 4; ++k)
        WriteFloatBigEndian(&b[16 + 4 * k], f.UScale[k]);
    WriteBigEndian(&b[48], 2, f.EeRecCount);
    WriteBigEndian(&b[50], 6, f.TEnd);
    WriteBigEndian(&b[56], 2, f.UEnd);
    WriteBigEndian(&b[58], 2, f.RecordIndex);
    WriteBigEndian(&b[60], 2, f.Sequence);
    StoreFrameChecksum(b);
    return b;
}

TelemetryFrame DecodeTelemetry(const std::uint8_t* b) {
    TelemetryFrame f;
    f.Type = b[0];
    f.StatusFlags1 = b[1];
    f.StatusFlags2 = b[2];
    f.Mode = b[3];
    f.Ticks = ReadBigEndian(&b[4], 6);
    f.MeasPeriod = static_cast<std::uint32_t>(ReadBigEndian(&b[10], 4));
    f.Adc = static_cast<std::uint16_t>(ReadBigEndian(&b[14], 2));
    for (int k = 0; k < 4; ++k)
        f.UScale[k] = ReadFloatBigEndian(&b[16 + 4 * k]);
    f.EeRecCount = static_cast<std::uint16_t>(ReadBigEndian(&b[48], 2));
    f.TEnd = ReadBigEndian(&b[50], 6);
    f.UEnd = static_cast<std::uint16_t>(ReadBigEndian(&b[56], 2));
    f.RecordIndex = static_cast<std::uint16_t>(ReadBigEndian(&b[58], 2));
    f.Sequence = static_cast<std::uint16_t>(ReadBigEndian(&b[60], 2));
    return f;
}

FrameBytes EncodeCommand(const CommandFrame& f) {
    FrameBytes b{};
    b[0] = f.Type;
    b[1] = f.Byte1;
    b[2] = f.Byte2;
    b[3] = f.Byte3;
    WriteBigEndian(&b[4], 6, f.TEnd & 0xFFFFFFFFFFFFull);
    WriteBigEndian(&b[10], 2, f.UEnd);
    for (int k = 0; k < 4; ++k)
        WriteFloatBigEndian(&b[12 + 4 * k], f.UScale[k]);
    // Bytes 28..59 stay zero but still count in the checksum. The index sits where a telemetry
    // frame has its Sequence.
    WriteBigEndian(&b[60], 2, f.RecordIndex);
    StoreFrameChecksum(b);
    return b;
}

CommandFrame DecodeCommand(const std::uint8_t* b) {
    CommandFrame f;
    f.Type = b[0];
    f.Byte1 = b[1];
    f.Byte2 = b[2];
    f.Byte3 = b[3];
    // Six bytes in a 64-bit value leave the top 16 bits zero.
    f.TEnd = ReadBigEndian(&b[4], 6);
    f.UEnd = static_cast<std::uint16_t>(ReadBigEndian(&b[10], 2));
    for (int k = 0; k < 4; ++k)
        f.UScale[k] = ReadFloatBigEndian(&b[12 + 4 * k]);
    f.RecordIndex = static_cast<std::uint16_t>(ReadBigEndian(&b[60], 2));
    return f;
}
