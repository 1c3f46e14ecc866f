#include "ui/taskentry.h"

#include "link/devicestate.h"
#include "link/instrumenttime.h"
#include "platform/numtext.h"
#include "ui/statuswidgets.h"
#include "ui/widgetwrite.h"

#include <QComboBox>
#include <QLineEdit>

#include <cmath>

namespace {

// Seconds per unit of `ComboBoxDCHSelfEndT`: с, мин, ч, сут, нед, мес (30.4375 days), лет (365.25 days).
constexpr std::array<double, 7> UnitSeconds{
    1.0, 60.0, 3600.0, SecondsPerDay, 7.0 * SecondsPerDay, 30.4375 * SecondsPerDay, 365.25 * SecondsPerDay};

// From a tenth of a second up to the largest tenth whose tick count still fits the 48 bits sent.
constexpr double ShortestSeconds = 0.1;
constexpr double LongestSeconds = 18014398509.4;

constexpr double LowestAdc = 10.0;
constexpr double HighestAdc = 1000.0;

double ParseOrZero(QStringView text) {
    return ParseFloat(text).value_or(0.0);
}

} // namespace

float CoefficientValue(QStringView text) {
    const std::optional<double> value = ParseFloat(text);
    return value ? static_cast<float>(*value) : -1.0f;
}

bool CoefficientValid(float value) {
    return value >= 1.0f && value <= 1000.0f;
}

EndVoltage EndVoltageFromText(QStringView volts) {
    const float singleVolts = static_cast<float>(ParseOrZero(volts));
    const double adc = VoltsToAdc(singleVolts);
    // Written so that a NaN coefficient counts as out of range.
    if (adc >= LowestAdc && adc <= HighestAdc) return {adc, true};
    // The volts are rounded to single precision before the product, which can put a value that lies on
    // a bound a hair beyond it (1.6 V on 625 units a volt gives 1000.0000149). A value that is a bound's
    // volts once both are in single precision is taken as that bound.
    const double coefficient = VoltsToAdc(1.0f);
    if (coefficient > 0.0 && std::isfinite(coefficient))
        for (const double bound : {LowestAdc, HighestAdc})
            if (singleVolts == static_cast<float>(bound / coefficient)) return {bound, true};
    return {0.0, false};
}

namespace {

// A positive number as an extended-precision value: Significand * 2^Exponent, the significand's top bit
// set, as in the 64-bit significand of the x87 format.
struct Extended {
    std::uint64_t Significand;
    int Exponent;
};

Extended ToExtended(double value) {
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent); // in [0.5, 1)
    // Exact: a double's 53 bits fit the 64.
    return {static_cast<std::uint64_t>(std::ldexp(fraction, 64)), exponent - 64};
}

// The product rounded to 64 bits of significand, to nearest with ties to even, as the x87 rounds.
Extended Multiply(Extended a, Extended b) {
    const std::uint64_t aLow = a.Significand & 0xffffffffu, aHigh = a.Significand >> 32;
    const std::uint64_t bLow = b.Significand & 0xffffffffu, bHigh = b.Significand >> 32;
    const std::uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh, highLow = aHigh * bLow;
    const std::uint64_t middle = (lowLow >> 32) + (lowHigh & 0xffffffffu) + (highLow & 0xffffffffu);
    std::uint64_t high = aHigh * bHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
    std::uint64_t low = (middle << 32) | (lowLow & 0xffffffffu);
    // Both significands are at least 2^63, so the product's top bit is bit 127 or bit 126.
    int exponent = a.Exponent + b.Exponent + 64;
    if (!(high >> 63)) {
        high = (high << 1) | (low >> 63);
        low <<= 1;
        --exponent;
    }
    constexpr std::uint64_t half = std::uint64_t{1} << 63;
    if (low > half || (low == half && (high & 1u))) {
        if (++high == 0) {
            high = half;
            ++exponent;
        }
    }
    return {high, exponent};
}

// Truncated toward zero; the end times stay far below 2^63 ticks.
std::int64_t Truncate(Extended value) {
    if (value.Exponent >= 0) return static_cast<std::int64_t>(value.Significand << value.Exponent);
    if (value.Exponent <= -64) return 0;
    return static_cast<std::int64_t>(value.Significand >> -value.Exponent);
}

} // namespace

std::int64_t EndTimeTicks(double number, double secondsPerUnit) {
    if (!(number > 0.0)) return 0;
    const Extended ticksPerUnit = Multiply(ToExtended(TicksPerSecond), ToExtended(number));
    return Truncate(Multiply(ticksPerUnit, ToExtended(secondsPerUnit)));
}

EndTime EndTimeFromText(QStringView text, int unit) {
    double number = ParseOrZero(text);
    EndTime result;
    result.Valid = true;
    const bool unitChosen = unit >= 0 && unit < static_cast<int>(UnitSeconds.size());
    if (unitChosen) {
        const double seconds = UnitSeconds[static_cast<std::size_t>(unit)];
        if (!(number >= ShortestSeconds / seconds && number <= LongestSeconds / seconds)) {
            result.Valid = false;
            number = 0.0;
        }
        result.Ticks = EndTimeTicks(number, seconds);
    }
    if (number == 0.0) result.Ticks = 0;
    return result;
}

std::array<float, 4> ApplyCoefficientEntries(const StatusWidgets& w) {
    std::array<float, 4> values{};
    const std::array<QLineEdit*, 4> edits{w.Edit_UScale, w.Edit_UScale5, w.Edit_UScale25, w.Edit_UScale125};
    for (std::size_t i = 0; i < edits.size(); ++i) {
        values[i] = CoefficientValue(edits[i]->text());
        WriteFontColor(edits[i], CoefficientValid(values[i]) ? clBlack : clRed);
    }
    return values;
}

void ApplyRangeFlags(const StatusWidgets& w) {
    const int index = w.ComboBoxURange->currentIndex();
    DevState.Task.TaskDiv5 = index == 1;
    DevState.Task.TaskDiv25 = index == 2;
    DevState.Task.TaskDiv125 = index == 3;
}

void ApplyEndVoltage(const StatusWidgets& w) {
    const EndVoltage end = EndVoltageFromText(w.EditDCHSelfEndU->text());
    WriteFontColor(w.EditDCHSelfEndU, end.Valid ? clBlack : clRed);
    DevState.Task.TaskUEnd = static_cast<std::uint16_t>(end.Adc);
}

void ApplyEndTime(const StatusWidgets& w) {
    const EndTime end = EndTimeFromText(w.EditDCHSelfEndT->text(), w.ComboBoxDCHSelfEndT->currentIndex());
    WriteFontColor(w.EditDCHSelfEndT, end.Valid ? clBlack : clRed);
    if (end.Ticks) DevState.Task.TaskTEnd = *end.Ticks;
}
