/*
 * Turns numbers into axis label text and picks label steps from the 1, 2, 5 series. FitAutoScale
 * widens the data range by a pixel margin, takes a step from NiceStep and widens again when fewer
 * than two labels fit; SpreadIncrement multiplies a given step instead. No state is kept between
 * calls.
 */
#include "chart/axisscale.h"

#include "platform/numtext.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

QString FormatAxisValue(double value, int maxDecimals) {
    QLocale locale = StationLocale();
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    // A value that rounds to zero must not come out as "-0".
    if (std::abs(value) < 0.5 * std::pow(10.0, -maxDecimals)) value = 0.0;
    QString text = locale.toString(value, 'f', maxDecimals);
    const QString separator = locale.decimalPoint();
    const qsizetype point = text.lastIndexOf(separator);
    if (point >= 0) {
        const QString zero = locale.zeroDigit();
        qsizetype end = text.size();
        // Trimming stops at the separator, so "100" keeps its zeros, while "10,00" shrinks to
        // "10," and then loses the separator too.
        while (end > point + separator.size() &&
               QStringView(text).sliced(end - zero.size(), zero.size()) == zero)
            end -= zero.size();
        if (end == point + separator.size()) end = point;
        text.truncate(end);
    }
    return text;
}

namespace {

// The smallest of 1, 2, 5 x 10^n not below `step`.
double NiceStep(double step) {
    // The step must be above zero for the logarithm. For 0.03 the magnitude is 0.01; factors 1 and
    // 2 fall short and 5 gives 0.05.
    const double magnitude = std::pow(10.0, std::floor(std::log10(step)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        // Without the tolerance, a 0.2 that came out a hair high would jump to 0.5.
        if (factor * magnitude >= step * (1.0 - 1e-12)) return factor * magnitude;
    }
    return 10.0 * magnitude;
}

} // namespace

AxisScale FitAutoScale(double dataMin, double dataMax, double pixels, double minLabelSpacing,
                       double inflatePixels, double minIncrement) {
    if (!std::isfinite(dataMin) || !std::isfinite(dataMax) || dataMin > dataMax)
        return AxisScale{0.0, 1.0,
                         NiceStep(std::max(minIncrement, 1.0 / std::max(1.0, pixels / minLabelSpacing)))};
    if (dataMin == dataMax) {
        // A flat curve gets a band around it; relative for values so large that 0.5 would vanish.
        const double half = std::max(0.5, std::abs(dataMin) * 1e-6);
        dataMin -= half;
        dataMax += half;
    }
    double span = dataMax - dataMin;
    if (!std::isfinite(span) || pixels < 2.0) return AxisScale{dataMin, dataMax, 0.0};

    // The margin is worked out from the pixels left for the data: a span of 10 on 106 pixels with
    // 3 to inflate gives 0.3 at both ends.
    const double inside = std::max(1.0, pixels - 2.0 * inflatePixels);
    const double margin = span * inflatePixels / inside;
    double minimum = dataMin - margin;
    double maximum = dataMax + margin;
    span = maximum - minimum;
    if (!std::isfinite(span)) return AxisScale{dataMin, dataMax, 0.0};

    const double maxLabels = std::max(1.0, std::floor(pixels / minLabelSpacing));
    double increment = NiceStep(std::max(minIncrement, span / maxLabels));

    // Too narrow a range would show one label or none: widen it to the neighbouring steps.
    const auto labelCount = [&] {
        return std::floor(maximum / increment + 1e-9) - std::ceil(minimum / increment - 1e-9) + 1.0;
    };
    if (labelCount() < 2.0) {
        minimum = std::min(minimum, std::floor(minimum / increment + 1e-9) * increment);
        maximum = std::max(maximum, std::ceil(maximum / increment - 1e-9) * increment);
        if (labelCount() < 2.0) maximum += increment;
    }
    return AxisScale{minimum, maximum, increment};
}

double SpreadIncrement(double increment, double span, double pixels, double labelWidth) {
    // The negated comparisons catch NaN as well; a zero increment passes through and still means
    // no labels.
    if (!(increment > 0.0) || !(span > 0.0) || !(pixels > 0.0)) return increment;
    // Never more than a label per pixel column whatever the label width.
    const double minSpacing = std::max(1.0, labelWidth);
    double step = increment;
    for (double decade = 1.0; decade < 1e300; decade *= 10.0) {
        // Increment 1, span 100, 500 pixels and labels of 30: steps 1, 2 and 5 give 5, 10 and 25
        // pixels, so 10 is returned.
        for (const double factor : {1.0, 2.0, 5.0}) {
            step = increment * factor * decade;
            if (step / span * pixels >= minSpacing) return step;
        }
    }
    return step;
}
