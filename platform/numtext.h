#pragma once

#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

// Number and time texts with the operator's regional settings. The locale is the system's unless a
// test (or the station at start-up) sets another one.
const QLocale& StationLocale();
void SetStationLocale(const QLocale& locale);
QChar DecimalSeparator();

// Fixed notation: rounded to `digits` decimals and to at most `precision` significant digits, printed
// with exactly `digits` decimals, no grouping, the locale's decimal separator, a leading minus when
// negative. A value with more integer digits than `precision` is printed in scientific notation.
// Halves round away from zero; a value that rounds to zero prints without a minus ("0.000").
// Not-a-number and infinities print as "NAN", "INF", "-INF".
QString FormatFixed(double value, int precision, int digits);

// Plain decimal integer, 64 bits in full.
QString FormatInt(std::int64_t value);

// Text to number with the locale's decimal separator. Leading and trailing blanks are accepted;
// an empty or blank-only text, the other decimal separator, grouping characters or any other text
// make it fail (nullopt), as does a number beyond the range of double.
std::optional<double> ParseFloat(QStringView text);

// Signed decimal integer, the whole text (no blanks, no other characters); nullopt otherwise.
std::optional<std::int64_t> ParseInt(QStringView text);

// The time-of-day part of a value in days, in the locale's long time format without a time zone.
// The value is rounded to the millisecond first, so 0.99999999999 days reads midnight.
QString FormatTimeOfDay(double days);
