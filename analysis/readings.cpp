/*
 * Turns lines of a results list into pairs of time and voltage. A line is cut at its first and its
 * last blank, both ends are parsed, and whatever stands between them is ignored. Byte lines from a
 * LineStore go through ParseFloat, while a file's text lines go through a parser that takes either
 * decimal separator. Both paths skip empty lines silently and count the others that do not parse.
 */
#include "analysis/readings.h"

#include "platform/numtext.h"

#include <QVarLengthArray>

#include <charconv>
#include <cmath>

namespace {

// Record lines are ASCII; a byte beyond it makes the line no reading.
std::optional<double> ParseAsciiNumber(QByteArrayView bytes) {
    QVarLengthArray<char16_t, 32> text;
    for (const char c : bytes) {
        // Plain char may be signed: without the cast a byte such as 0xE9 would compare as negative
        // and pass.
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        text.append(static_cast<char16_t>(c));
    }
    const std::optional<double> value = ParseFloat(QStringView(text.data(), text.size()));
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// A plain decimal number with '.' or ',' as its separator (not both, no grouping, no exponent).
std::optional<double> ParseEitherSeparator(QStringView text) {
    QVarLengthArray<char, 32> ascii;
    bool separator = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'.' || u == u',') {
            // A second separator of either kind ends the parse: "1.234,5" gives none, while
            // "3,141" becomes 3.141.
            if (separator) return std::nullopt;
            separator = true;
            ascii.append('.');
        } else if ((u >= u'0' && u <= u'9') || u == u'-' || u == u'+') {
            ascii.append(char(u));
        } else {
            return std::nullopt;
        }
    }
    if (ascii.isEmpty()) return std::nullopt;
    const char* begin = ascii.data();
    // from_chars takes a leading '-' but not a '+', so the plus is stepped over.
    if (*begin == '+') ++begin;
    double value = 0;
    const auto [end, error] = std::from_chars(begin, ascii.data() + ascii.size(), value);
    // from_chars stops at the first character it cannot use and still reports success, so "12-3"
    // is caught only by comparing the end pointer.
    if (error != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<Reading> ParseReadingLine(QByteArrayView line) {
    const qsizetype firstBlank = line.indexOf(' ');
    const qsizetype lastBlank = line.lastIndexOf(' ');
    // The first index is -1 without a blank and 0 when the line starts with one; the second test
    // catches a line that ends in a blank. One blank alone is enough, as both indexes are then the
    // same.
    if (firstBlank <= 0 || lastBlank + 1 >= line.size()) return std::nullopt;
    const std::optional<double> days = ParseAsciiNumber(line.first(firstBlank));
    const std::optional<double> volts = ParseAsciiNumber(line.sliced(lastBlank + 1));
    if (!days || !volts) return std::nullopt;
    return Reading{*days, *volts};
}

std::optional<Reading> ParseReadingTextAnySeparator(QStringView line) {
    const qsizetype firstBlank = line.indexOf(u' ');
    const qsizetype lastBlank = line.lastIndexOf(u' ');
    if (firstBlank <= 0 || lastBlank + 1 >= line.size()) return std::nullopt;
    const std::optional<double> days = ParseEitherSeparator(line.first(firstBlank));
    const std::optional<double> volts = ParseEitherSeparator(line.sliced(lastBlank + 1));
    if (!days || !volts) return std::nullopt;
    return Reading{*days, *volts};
}

ReadingList ReadingsOfFileLines(const QStringList& lines) {
    ReadingList list;
    for (qsizetype k = 1; k < lines.size(); ++k) {
        if (lines[k].isEmpty()) continue;
        if (const std::optional<Reading> reading = ParseReadingTextAnySeparator(lines[k]))
            list.Readings.push_back(*reading);
        else
            ++list.UnreadableLines;
    }
    return list;
}

ReadingList ReadingsOfList(const LineStore& lines) {
    ReadingList list;
    // An empty store would give -1, which the cast would turn into a huge size to reserve.
    list.Readings.reserve(static_cast<std::size_t>(std::max<qsizetype>(0, lines.Count() - 1)));
    AppendReadingsOfList(lines, 1, list);
    return list;
}

void AppendReadingsOfList(const LineStore& lines, qsizetype from, ReadingList& list) {
    // A start below 1 is raised, so the header is not parsed even when a caller passes 0.
    for (qsizetype k = std::max<qsizetype>(from, 1); k < lines.Count(); ++k) {
        const QByteArrayView bytes = lines.LineBytes(k);
        if (bytes.isEmpty()) continue;
        if (const std::optional<Reading> reading = ParseReadingLine(bytes))
            list.Readings.push_back(*reading);
        else
            ++list.UnreadableLines;
    }
}
