#include "rebuild.h"

#include "chartwidget.h"
#include "numtext.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct RungGroup {
    std::initializer_list<float> Maximums;
    double Increment;
    int MinorTickCount;
};

constexpr std::size_t kRungCount = 63;

std::array<TimeAxisRung, kRungCount> MakeLadder() {
    const RungGroup groups[] = {
        {{10}, 0.5, 3},
        {{11, 12, 13, 14, 15, 16}, 1, 4},
        {{17, 18, 19, 20, 22, 24}, 1, 3},
        {{26, 28, 30, 32, 34, 36}, 2, 4},
        {{38, 40, 42, 44, 46, 48}, 2, 3},
        {{50, 55, 60, 65, 70}, 5, 4},
        {{75, 80, 85, 90, 95, 100}, 5, 3},
        {{110, 120, 130, 140, 150, 160}, 10, 4},
        {{170, 180, 190, 200, 220, 240}, 10, 3},
        {{260, 280, 300, 320, 340, 360}, 20, 4},
        {{380, 400, 420, 440, 460, 480}, 20, 3},
        {{500, 550, 600}, 50, 4},
    };
    std::array<TimeAxisRung, kRungCount> ladder{};
    std::size_t n = 0;
    for (const RungGroup& group : groups)
        for (const float maximum : group.Maximums)
            ladder[n++] = TimeAxisRung{maximum, group.Increment, group.MinorTickCount};
    return ladder;
}

const std::array<TimeAxisRung, kRungCount>& Ladder() {
    static const std::array<TimeAxisRung, kRungCount> ladder = MakeLadder();
    return ladder;
}

struct TimeUnit {
    double Below; // seconds
    const char16_t* Caption;
    double Seconds; // one unit in seconds
    double XFactor; // one day in units
};

constexpr TimeUnit kUnits[] = {
    {600.0, u"Время, с", 1.0, 86400.0},
    {36000.0, u"Время, м", 60.0, 1440.0},
    {2160000.0, u"Время, ч", 3600.0, 24.0},
    {INFINITY, u"Время, сут", 86400.0, 1.0},
};

bool IsBlank(QChar c) {
    return c == u' ';
}

} // namespace

std::optional<TimeAxisRung> TimeAxisRungFor(float v) {
    const auto& ladder = Ladder();
    const auto it = std::find_if(ladder.begin(), ladder.end(),
                                 [v](const TimeAxisRung& r) { return static_cast<float>(r.Maximum) > v; });
    if (it == ladder.end()) return std::nullopt;
    return *it;
}

void FitTimeAxis(float v, ChartWidget& chart) {
    const std::optional<TimeAxisRung> rung = TimeAxisRungFor(v);
    if (!rung) return;
    chart.SetBottomMaximum(rung->Maximum);
    chart.SetBottomIncrement(rung->Increment);
    chart.SetBottomMinorTickCount(rung->MinorTickCount);
}

void RebuildChart(const QStringList& lines, ChartWidget& chart) {
    chart.ClearPoints();
    if (lines.size() < 2) return;

    // The time of the last line sets the unit and the span: the text up to its first blank, or all but
    // its last character when it has none.
    const QStringView last(lines.back());
    qsizetype stop = 0;
    while (stop < last.size() - 1 && !IsBlank(last[stop]))
        ++stop;
    const std::optional<double> lastDays = ParseFloat(last.first(stop));
    if (!lastDays) return;
    const double seconds = *lastDays * 86400.0;
    const TimeUnit* unit = std::find_if(std::begin(kUnits), std::end(kUnits),
                                        [seconds](const TimeUnit& u) { return seconds < u.Below; });
    if (unit == std::end(kUnits)) // a time that overflows to infinity: days, and the axis stays as it was
        unit = std::end(kUnits) - 1;
    chart.SetBottomTitle(QString::fromUtf16(unit->Caption));
    FitTimeAxis(static_cast<float>(seconds / unit->Seconds), chart);

    chart.ReservePoints(static_cast<std::size_t>(lines.size() - 1));
    for (qsizetype k = 1; k < lines.size(); ++k) {
        const QStringView line(lines[k]);
        const QStringView xText = line.first(std::min<qsizetype>(10, line.size()));
        // The voltage follows the last blank before the final character; a single trailing blank is
        // thus part of the voltage text, two of them leave it blank.
        qsizetype p = std::max<qsizetype>(0, line.size() - 1);
        while (p > 0 && !IsBlank(line[p - 1]))
            --p;
        const QStringView yText = line.sliced(p);

        const std::optional<double> days = ParseFloat(xText);
        if (!days) return;
        const double x = *days * unit->XFactor;
        const std::optional<double> y = ParseFloat(yText);
        if (!y || !std::isfinite(x)) return;
        chart.AddPoint(x, *y, chart.SeriesColor());
    }
}
