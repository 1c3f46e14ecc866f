#pragma once

#include <QString>

// Label texts and label steps of the chart's axes; no widget needed, so they are tested alone.

// A value in the "#,##0.#" family of formats: thousands grouped and the decimal separator as the
// station's locale has them, at most `maxDecimals` decimals, trailing zeros dropped ("1 234,5", "0,25",
// "10").
QString FormatAxisValue(double value, int maxDecimals);

// Range and label step of a self-scaling axis.
struct AxisScale {
    double Minimum = 0.0;
    double Maximum = 1.0;
    double Increment = 0.0; // 0: no labels (a range too wide to label)
};

// Fits a self-scaling axis of `pixels` length to the data range [dataMin, dataMax]: the range is widened
// by `inflatePixels` at both ends (room for the point markers), the step is the smallest of 1, 2, 5 x 10^n
// and not below `minIncrement` that keeps labels at least `minLabelSpacing` pixels apart, and the range
// always shows at least two labels.
AxisScale FitAutoScale(double dataMin, double dataMax, double pixels, double minLabelSpacing,
                       double inflatePixels, double minIncrement);

// The label step actually used for a fixed increment: the increment times 1, 2, 5, 10, 20, ... so that
// labels `labelWidth` pixels wide do not crowd along `pixels` for a span of `span` units.
double SpreadIncrement(double increment, double span, double pixels, double labelWidth);
