#include "platform/numtext.h"

#include <QTime>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// Everything the conversions need from the locale, taken once per locale change: the parser runs
// on every line of the results list at each chart rebuild.
struct LocaleCache {
    QLocale Locale;
    QChar Separator;
    QString TimeFormat;
};

// The long time format without its time-zone field: the station shows a time of day, not an instant.
QString TimeFormatWithoutZone(const QString& format) {
    QString out;
    out.reserve(format.size());
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            out += c;
            continue;
        }
        if (quoted || c != u't') {
            out += c;
            continue;
        }
        while (i + 1 < format.size() && format.at(i + 1) == u't')
            ++i;
        while (!out.isEmpty() && out.back().isSpace())
            out.chop(1);
        qsizetype next = i + 1;
        // A zone written in parentheses goes with them.
        if (!out.isEmpty() && out.back() == u'(' && next < format.size() && format.at(next) == u')') {
            out.chop(1);
            while (!out.isEmpty() && out.back().isSpace())
                out.chop(1);
            ++next;
        }
        if (out.isEmpty())
            while (next < format.size() && format.at(next).isSpace())
                ++next;
        i = next - 1;
    }
    return out;
}

LocaleCache MakeCache(const QLocale& locale) {
    const QString point = locale.decimalPoint();
    return {locale, point.isEmpty() ? QChar(u'.') : point.at(0),
            TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat))};
}

LocaleCache& Cache() {
    static LocaleCache cache = MakeCache(QLocale::system());
    return cache;
}

QString Zeros(int count) {
    return QString(count, u'0');
}

// Digits of a number in scientific form from std::to_chars ("d.ddde+XX"): the significant digits
// and the decimal exponent of the first one.
struct Decimal {
    QString Digits;
    int Exponent = 0;
};

Decimal ToDecimal(double magnitude, int significant) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                      std::chars_format::scientific, significant - 1);
    Decimal d;
    const char* p = buffer.data();
    for (; p != result.ptr && *p != 'e'; ++p)
        if (*p != '.') d.Digits += QLatin1Char(*p);
    if (p != result.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), result.ptr, d.Exponent);
    return d;
}

// The form used when the integer part is wider than the precision: the significant digits without
// trailing zeros, "E" and the exponent with a sign only when negative.
QString Scientific(bool negative, const Decimal& d, QChar separator) {
    QString digits = d.Digits;
    while (digits.size() > 1 && digits.back() == u'0')
        digits.chop(1);
    QString out;
    if (negative) out += u'-';
    out += digits.at(0);
    if (digits.size() > 1) {
        out += separator;
        out += QStringView(digits).mid(1);
    }
    out += u'E';
    out += QString::number(d.Exponent);
    return out;
}

// True when the magnitude lies exactly halfway between two neighbours at decimal place `place`
// (its unit is 10^place), i.e. 2x / 10^place is an odd integer. x = m * 2^e with m odd.
bool IsExactHalf(double magnitude, int place) {
    int binaryExponent = 0;
    const double fraction = std::frexp(magnitude, &binaryExponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    int e = binaryExponent - 53;
    const int zeros = std::countr_zero(mantissa);
    mantissa >>= zeros;
    e += zeros;
    if (place <= 0) return e == place - 1;
    if (e != place - 1 || place > 22) return false;
    std::uint64_t five = 1;
    for (int k = 0; k < place; ++k)
        five *= 5;
    return mantissa % five == 0;
}

bool AllZero(QStringView digits) {
    for (QChar c : digits)
        if (c != u'0') return false;
    return true;
}

} // namespace

const QLocale& StationLocale() {
    return Cache().Locale;
}

void SetStationLocale(const QLocale& locale) {
    Cache() = MakeCache(locale);
}

QChar DecimalSeparator() {
    return Cache().Separator;
}

QString FormatFixed(double value, int precision, int digits) {
    precision = std::clamp(precision, 1, 17);
    digits = std::clamp(digits, 0, 18);
    const QChar separator = DecimalSeparator();
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    const bool negative = std::signbit(value);
    auto fixedZero = [&] { return digits > 0 ? QString(u'0') + separator + Zeros(digits) : QString(u'0'); };
    if (value == 0) return fixedZero();

    // One rounding, at whichever place is coarser: the last significant digit allowed by the
    // precision or the last decimal allowed by digits. 17 digits never round up to the next power
    // of ten, so they give the exponent of the unrounded value.
    double magnitude = std::fabs(value);
    const int exponent = ToDecimal(magnitude, 17).Exponent;
    const bool significantBinds = exponent - precision + 1 > -digits;
    // Halves go away from zero (to_chars would round them to even): 0.125 to two decimals is 0.13.
    if (IsExactHalf(magnitude, std::max(exponent - precision + 1, -digits)))
        magnitude = std::nextafter(magnitude, HUGE_VAL);
    const Decimal bySignificant = ToDecimal(magnitude, precision);

    QString intPart;
    QString fracPart;
    if (significantBinds) {
        if (bySignificant.Exponent + 1 > precision) return Scientific(negative, bySignificant, separator);
        const QString& m = bySignificant.Digits;
        const int e = bySignificant.Exponent;
        if (e >= 0) {
            intPart = m.left(e + 1);
            fracPart = m.mid(e + 1);
        } else {
            intPart = QStringLiteral("0");
            fracPart = Zeros(-e - 1) + m;
        }
        fracPart = fracPart.left(digits);
        fracPart += Zeros(digits - static_cast<int>(fracPart.size()));
    } else {
        std::array<char, 64> buffer{};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                          std::chars_format::fixed, digits);
        const QLatin1StringView text(buffer.data(), result.ptr - buffer.data());
        const qsizetype point = text.indexOf(u'.');
        intPart = point < 0 ? QString(text) : QString(text.left(point));
        if (point >= 0) fracPart = QString(text.mid(point + 1));
        if (intPart.size() > precision) return Scientific(negative, bySignificant, separator);
    }

    // A value that rounds to zero prints without a sign, as zero does.
    if (AllZero(intPart) && AllZero(fracPart)) return fixedZero();
    QString out;
    out.reserve(intPart.size() + fracPart.size() + 2);
    if (negative) out += u'-';
    out += intPart;
    if (digits > 0) {
        out += separator;
        out += fracPart;
    }
    return out;
}

QString FormatInt(std::int64_t value) {
    return QString::number(value);
}

std::optional<double> ParseFloat(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    if (begin == end) return std::nullopt;

    // The grammar is checked here so that from_chars sees only what the operator's locale allows:
    // sign, digits with at most one separator, an optional exponent.
    const QChar separator = DecimalSeparator();
    QVarLengthArray<char, 64> ascii;
    ascii.reserve(end - begin);
    qsizetype i = begin;
    if (text[i] == u'+' || text[i] == u'-') {
        if (text[i] == u'-') ascii.append('-');
        ++i;
    }
    int mantissaDigits = 0;
    bool seenSeparator = false;
    for (; i < end; ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            ascii.append(static_cast<char>(c.unicode()));
            ++mantissaDigits;
        } else if (c == separator && !seenSeparator) {
            ascii.append('.');
            seenSeparator = true;
        } else {
            break;
        }
    }
    if (mantissaDigits == 0) return std::nullopt;
    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        ascii.append('e');
        ++i;
        if (i < end && (text[i] == u'+' || text[i] == u'-'))
            ascii.append(static_cast<char>(text[i++].unicode()));
        int exponentDigits = 0;
        for (; i < end && text[i] >= u'0' && text[i] <= u'9'; ++i, ++exponentDigits)
            ascii.append(static_cast<char>(text[i].unicode()));
        if (exponentDigits == 0) return std::nullopt;
    }
    if (i != end) return std::nullopt;

    double value = 0;
    const char* first = ascii.data();
    const char* last = first + ascii.size();
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != last) return std::nullopt;
    return value;
}

std::optional<std::int64_t> ParseInt(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    QVarLengthArray<char, 32> ascii;
    if (negative) ascii.append('-');
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
        ascii.append(static_cast<char>(text[i].unicode()));
    }
    std::int64_t value = 0;
    const char* last = ascii.data() + ascii.size();
    const auto result = std::from_chars(ascii.data(), last, value);
    if (result.ec != std::errc() || result.ptr != last) return std::nullopt;
    return value;
}

QString FormatTimeOfDay(double days) {
    constexpr double msPerDay = 86400000.0;
    const double total = std::round(std::fabs(days) * msPerDay);
    if (!std::isfinite(total)) return QString();
    const int msOfDay = static_cast<int>(std::fmod(total, msPerDay));
    const LocaleCache& cache = Cache();
    return cache.Locale.toString(QTime::fromMSecsSinceStartOfDay(msOfDay), cache.TimeFormat);
}
