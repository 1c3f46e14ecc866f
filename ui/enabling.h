#pragma once

#include <array>

struct StatusWidgets;

// Which controls the operator is offered, decided anew in every pass from the link, the device, the
// test, the entries' validity and the manual-control access gate. Manual mode is `RadioB_HAND` checked
// after the gate has run in the same pass.

// The four cases that decide the test labels and the start, stop and file buttons; the first that
// holds wins.
enum class TestCase { LinkDown, Running, Manual, Stopped };
TestCase CurrentTestCase(const StatusWidgets& w);

// Stage 3.
void ApplyConnectionControls(const StatusWidgets& w);
// Stage 4: a text that does not match forces automatic mode in every pass.
void ApplyAccessGate(const StatusWidgets& w);
// Stage 5.
void ApplyKeyButtons(const StatusWidgets& w);
// Stage 9: the coefficient edits and buttons; in manual mode each valid entry also goes to `UScaleSet`.
void ApplyCoefficientControls(const StatusWidgets& w, const std::array<float, 4>& values);
// Stage 11.
void ApplyDividerButtons(const StatusWidgets& w);
// Stage 15.
void ApplyTaskControls(const StatusWidgets& w);
// Stage 16.
void ApplyTestButtons(const StatusWidgets& w, TestCase testCase);
