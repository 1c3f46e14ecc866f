// Arbitrary bytes as Settings.bin, without the window: the lines as the loader cuts them and the twelve
// values parsed from them must be those a model written from the file's description gives (the lines
// before a bad one taken, the rest not); the values written back as the station writes them must parse
// to the same values again. What the window makes of the values is tested in tests/app/test_settings.cpp.
#include "app/settingsfile.h"
#include "platform/cp1251.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// The file's lines as the loader is to see them: cut at CR LF, CR or LF, at most twelve, and of a
// file longer than the read limit only the lines that end within it.
QStringList ExpectedLines(QByteArray bytes) {
    const bool unfinished = bytes.size() > SettingsReadLimit;
    if (unfinished) bytes.truncate(SettingsReadLimit);
    QStringList lines;
    QByteArray line;
    bool pending = false;
    for (qsizetype i = 0; i < bytes.size() && lines.size() < SettingsLineCount; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.append(DecodeCp1251(line));
            line.clear();
            pending = false;
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            line += c;
            pending = true;
        }
    }
    if (pending && !unfinished && lines.size() < SettingsLineCount) lines.append(DecodeCp1251(line));
    return lines;
}

// A signed decimal integer of 32 bits and nothing else.
std::optional<int> ExpectedInt(const QString& text) {
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == u'-';
    if (!text.isEmpty() && (text[0] == u'-' || text[0] == u'+')) i = 1;
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > (std::int64_t{1} << 31)) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int>(value);
}

// The lines the model takes, in the form the station writes them: text as it is, a check mark as
// 1 or 0, any other integer (a colour too) as a signed decimal.
QStringList ExpectedValueLines(const QStringList& lines) {
    QStringList taken;
    for (int i = 0; i < SettingsLineCount && i < lines.size(); ++i) {
        if (IsSettingsTextLine(i)) {
            taken << lines[i];
            continue;
        }
        const std::optional<int> n = ExpectedInt(lines[i]);
        if (!n) break;
        const bool checkMark = i == 1 || i == 6;
        taken << (checkMark ? QString::number(*n != 0 ? 1 : 0) : QString::number(*n));
    }
    return taken;
}

QStringList ValueLines(const SettingsValues& v) {
    const auto color = [](std::uint32_t c) { return QString::number(static_cast<std::int32_t>(c)); };
    const QStringList all = {v.Address,
                             CheckMarkText(v.AutoConnect),
                             QString::number(v.URangeIndex),
                             v.EndVoltage,
                             v.EndTime,
                             QString::number(v.EndTimeUnitIndex),
                             CheckMarkText(v.ChartPoints),
                             color(v.ChartBackColor),
                             color(v.ChartGridColor),
                             color(v.ChartLineColor),
                             v.ResultsFile,
                             QString::number(v.PageIndex)};
    return all.mid(0, v.ValidLineCount);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // As ReadSettingsLines cuts what it read.
    const bool unfinished = input.size() > SettingsReadLimit;
    const QStringList lines =
        SplitSettingsText(QByteArrayView(input).first(std::min(input.size(), SettingsReadLimit)), unfinished,
                          SettingsLineCount);
    Check(lines == ExpectedLines(input));

    const SettingsValues values = ParseSettingsLines(lines);
    Check(ValueLines(values) == ExpectedValueLines(lines));

    // A whole file saves without a complaint (every byte decodes to a character the code page holds
    // again) and parses back to the same values.
    if (values.ValidLineCount == SettingsLineCount) {
        const EncodedSettings saved = EncodeSettingsLines(ValueLines(values));
        Check(saved.unstorable.isEmpty());
        const SettingsValues again =
            ParseSettingsLines(SplitSettingsText(saved.bytes, false, SettingsLineCount));
        Check(ValueLines(again) == ValueLines(values));
    }
    return 0;
}
