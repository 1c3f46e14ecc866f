#pragma once

// The worked examples of the frame layouts, written out byte by byte: the tests compare against these,
// never against the encoder's own output.
#include <QByteArray>

inline QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A live frame: key closed, mode 1, clock 15 625 000, period 1 000 000, reading 625, sequence 7.
inline const char* LiveFrameHex = "01 00 10 01 00 00 00 EE 6B 28 00 0F 42 40 02 71"
                                  "44 1C 40 00 42 FA 00 00 41 C8 00 00 40 A0 00 00"
                                  "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                  "00 00 00 00 00 01 86 A0 03 7A 00 00 00 07 08 07";
// A record frame: mode 5, record 1 at 86 400 s, reading 1875, five records left, sequence 8.
inline const char* RecordFrameHex = "01 00 00 05 00 00 50 77 5D 80 00 0F 42 40 07 53"
                                    "44 1C 40 00 42 FA 00 00 41 C8 00 00 40 A0 00 00"
                                    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                    "00 05 00 00 00 01 86 A0 03 7A 00 01 00 08 08 0C";
// The command frame of the initial state: no requests, automatic mode, checksum 0x056C.
inline const char* IdleCommandHex = "03 00 00 00 00 00 00 01 86 A0 03 7A 44 1C 40 00"
                                    "42 FA 00 00 41 C8 00 00 40 A0 00 00 00 00 00 00"
                                    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 05 6C";
