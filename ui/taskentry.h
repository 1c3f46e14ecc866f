#pragma once

#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

struct StatusWidgets;

// The operator's task and coefficient entries turned into device units. The font colour of each entry
// edit is set to its validity (black usable, red not); the enabling rules read it back later in the pass.

// A coefficient entry in single precision, or -1 when the text does not convert.
float CoefficientValue(QStringView text);
// 1 to 1000 ADC units per volt, both ends included.
bool CoefficientValid(float value);

// End voltage in ADC units by the range flags already set; 0 when outside 10..1000. Volts that are a
// bound's volts in single precision count as that bound.
struct EndVoltage {
    double Adc = 0.0;
    bool Valid = false;
};
EndVoltage EndVoltageFromText(QStringView volts);

// End time in ticks for a number of units (0 "с" .. 6 "лет"; anything else: no unit selected).
// Ticks is empty when the task's end time is to be left as it was.
struct EndTime {
    std::optional<std::int64_t> Ticks;
    bool Valid = false;
};
EndTime EndTimeFromText(QStringView number, int unit);
// 15625 x number x seconds per unit in extended precision, in that order (a 64-bit significand, each
// product rounded to nearest), truncated toward zero. Worked out on integers, so the ticks are the same
// whatever the compiler makes of `long double`; 0 for a number that is not above 0.
std::int64_t EndTimeTicks(double number, double secondsPerUnit);

// Stage 8: the four coefficient values (no divider, 1:5, 1:25, 1:125) with their edits recoloured.
std::array<float, 4> ApplyCoefficientEntries(const StatusWidgets& w);
// Stage 12: the divider flags of the chosen voltage range.
void ApplyRangeFlags(const StatusWidgets& w);
// Stage 13: `TaskUEnd`.
void ApplyEndVoltage(const StatusWidgets& w);
// Stage 14: `TaskTEnd`.
void ApplyEndTime(const StatusWidgets& w);
