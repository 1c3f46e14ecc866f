#include "platform/cp1251.h"

#include <array>
#include <cstdint>

namespace {

// Code page 1251 above ASCII, byte 0x80 first. Built in rather than asked of a codec: a Qt without ICU
// (the Windows build) knows no code page by name. The one byte the code page leaves undefined (0x98)
// keeps its value as a C1 control, so every byte survives a load and save.
constexpr std::array<char16_t, 128> UpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// The code page as two tables, built once. Encoding goes through the table, never a codec that might
// substitute a character it cannot hold without flagging it: a settings or results file must never
// change a value silently.
struct CodePage {
    std::array<char16_t, 256> ToUnicode{};
    std::array<std::uint8_t, 65536> FromUnicode{};
    std::array<bool, 65536> Encodable{};
};

const CodePage& Table() {
    static const CodePage table = [] {
        CodePage t;
        for (int b = 0; b < 256; ++b) {
            const char16_t u = b < 0x80 ? static_cast<char16_t>(b) : UpperHalf[b - 0x80];
            t.ToUnicode[b] = u;
            t.FromUnicode[u] = static_cast<std::uint8_t>(b);
            t.Encodable[u] = true;
        }
        return t;
    }();
    return table;
}

} // namespace

QString DecodeCp1251(QByteArrayView bytes) {
    const CodePage& t = Table();
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* p = out.data();
    for (char c : bytes)
        *p++ = QChar(t.ToUnicode[static_cast<std::uint8_t>(c)]);
    return out;
}

QByteArray EncodeCp1251(QStringView text) {
    const CodePage& t = Table();
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (t.Encodable[u]) {
            out.append(static_cast<char>(t.FromUnicode[u]));
            continue;
        }
        // A character outside the basic plane is one character, so one '?'.
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        out.append('?');
    }
    return out;
}

bool Cp1251CanEncode(QStringView text) {
    const CodePage& t = Table();
    for (QChar c : text)
        if (!t.Encodable[c.unicode()]) return false;
    return true;
}
