#include "platform/cp1251.h"

#include <QStringDecoder>

#include <array>
#include <stdexcept>

namespace {

// The code page as two tables built once from the system codec. Encoding goes through the table
// rather than QStringEncoder because the codec substitutes characters it cannot hold with
// control bytes (0x1A) without always flagging an error, and a settings or results file must
// never change a value silently.
struct CodePage {
    std::array<char16_t, 256> ToUnicode{};
    std::array<std::uint8_t, 65536> FromUnicode{};
    std::array<bool, 65536> Encodable{};
};

const CodePage& Table() {
    static const CodePage table = [] {
        CodePage t;
        QStringDecoder decoder("windows-1251");
        if (!decoder.isValid()) throw std::runtime_error("code page 1251 is not available");
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QString s = decoder.decode(QByteArrayView(&byte, 1));
            // The one byte the code page leaves undefined (0x98) keeps its value as a C1 control,
            // so every byte survives a load and save.
            char16_t u = s.size() == 1 && !decoder.hasError() && s.at(0) != QChar::ReplacementCharacter
                             ? s.at(0).unicode()
                             : static_cast<char16_t>(b);
            decoder.resetState();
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
