#include "readings.h"

#include "numtext.h"

#include <QVarLengthArray>

#include <cmath>

namespace {

// Record lines are ASCII; a byte beyond it makes the line no reading.
std::optional<double> ParseAsciiNumber(QByteArrayView bytes) {
    QVarLengthArray<char16_t, 32> text;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        text.append(static_cast<char16_t>(c));
    }
    const std::optional<double> value = ParseFloat(QStringView(text.data(), text.size()));
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

} // namespace

std::optional<Reading> ParseReadingLine(QByteArrayView line) {
    const qsizetype firstBlank = line.indexOf(' ');
    const qsizetype lastBlank = line.lastIndexOf(' ');
    if (firstBlank <= 0 || lastBlank + 1 >= line.size()) return std::nullopt;
    const std::optional<double> days = ParseAsciiNumber(line.first(firstBlank));
    const std::optional<double> volts = ParseAsciiNumber(line.sliced(lastBlank + 1));
    if (!days || !volts) return std::nullopt;
    return Reading{*days, *volts};
}

ReadingList ReadingsOfList(const LineStore& lines) {
    ReadingList list;
    list.Readings.reserve(static_cast<std::size_t>(std::max<qsizetype>(0, lines.Count() - 1)));
    for (qsizetype k = 1; k < lines.Count(); ++k) {
        const QByteArrayView bytes = lines.LineBytes(k);
        if (bytes.isEmpty()) continue;
        if (const std::optional<Reading> reading = ParseReadingLine(bytes))
            list.Readings.push_back(*reading);
        else
            ++list.UnreadableLines;
    }
    return list;
}
