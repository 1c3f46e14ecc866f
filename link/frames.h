#pragma once

#include <array>
#include <cstdint>

// The 64-byte frames of the instrument link. Multi-byte integers are big-endian and unsigned;
// floats are IEEE 754 single precision, big-endian. Bytes 62..63 hold the checksum, high byte first.
constexpr int FrameSize = 64;
using FrameBytes = std::array<std::uint8_t, FrameSize>;

// Sum of bytes 0..61 as unsigned bytes, modulo 65536.
std::uint16_t FrameChecksum(const std::uint8_t* frame);
bool FrameChecksumValid(const std::uint8_t* frame);
void StoreFrameChecksum(FrameBytes& frame);

constexpr std::uint8_t TelemetryFrameType = 1;
constexpr std::uint8_t CommandFrameType = 3;

// Instrument to station.
struct TelemetryFrame {
    std::uint8_t Type = TelemetryFrameType;
    std::uint8_t StatusFlags1 = 0;
    std::uint8_t StatusFlags2 = 0;
    std::uint8_t Mode = 0;
    std::uint64_t Ticks = 0; // 48 bits: the clock in a live frame, the time stamp in a record frame
    std::uint32_t MeasPeriod = 0;
    std::uint16_t Adc = 0;
    std::array<float, 4> UScale{625.0f, 125.0f, 25.0f, 5.0f};
    std::uint16_t EeRecCount = 0;
    std::uint64_t TEnd = 0; // 48 bits
    std::uint16_t UEnd = 0;
    std::uint16_t RecordIndex = 0; // 0 in a live frame
    std::uint16_t Sequence = 0;
};

// Station to instrument.
struct CommandFrame {
    std::uint8_t Type = CommandFrameType;
    std::uint8_t Byte1 = 0; // bit 7 and bit 0 manual level; bits 6..1 divider requests
    std::uint8_t Byte2 = 0; // bits 7..4 store-coefficient requests
    std::uint8_t Byte3 = 0; // bit 7 start, 6 stop, 5 manual level, 4 key on, 3 key off
    std::uint64_t TEnd = 0; // 48 bits
    std::uint16_t UEnd = 0;
    std::array<float, 4> UScale{};
    std::uint16_t RecordIndex = 0;
};

namespace CommandBits {
constexpr std::uint8_t Manual1High = 0x80, Div5On = 0x40, Div5Off = 0x20, Div25On = 0x10, Div25Off = 0x08,
                       Div125On = 0x04, Div125Off = 0x02, Manual1Low = 0x01;
constexpr std::uint8_t StoreUScale = 0x80, StoreUScale5 = 0x40, StoreUScale25 = 0x20, StoreUScale125 = 0x10;
constexpr std::uint8_t Start = 0x80, Stop = 0x40, Manual3 = 0x20, KeyOn = 0x10, KeyOff = 0x08;
} // namespace CommandBits

namespace StatusBits {
constexpr std::uint8_t EeFull80 = 0x80, EeOverflow = 0x40, EeBufOverflow = 0x20;
constexpr std::uint8_t Div5 = 0x80, Div25 = 0x40, Div125 = 0x20, KeyU = 0x10;
} // namespace StatusBits

FrameBytes EncodeTelemetry(const TelemetryFrame& f);
// Field decoding only, of any 64 bytes; the caller checks the checksum and the type.
TelemetryFrame DecodeTelemetry(const std::uint8_t* frame);

FrameBytes EncodeCommand(const CommandFrame& f);
CommandFrame DecodeCommand(const std::uint8_t* frame);
