#include "chart/rebuild.h"

#include "chart/chartwidget.h"
#include "link/instrumenttime.h"
#include "platform/numtext.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct RungGroup {
    std::initializer_list<float> Maximums;
    double Increment;
    int MinorTickCount;
};

constexpr std::size_t RungCount = 63;

std::array<TimeAxisRung, RungCount> MakeLadder() {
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
    std::array<TimeAxisRung, RungCount> ladder{};
    std::size_t n = 0;
    for (const RungGroup& group : groups)
        for (const float maximum : group.Maximums)
            ladder[n++] = TimeAxisRung{maximum, group.Increment, group.MinorTickCount};
    return ladder;
}

const std::array<TimeAxisRung, RungCount>& Ladder() {
    static const std::array<TimeAxisRung, RungCount> ladder = MakeLadder();
    return ladder;
}

struct TimeUnit {
    double Below; // seconds
    const char16_t* Caption;
    double Seconds; // one unit in seconds
    double XFactor; // one day in units
};

constexpr TimeUnit Units[] = {
    {600.0, u"Время, с", 1.0, SecondsPerDay},
    {36000.0, u"Время, м", 60.0, 1440.0},
    {2160000.0, u"Время, ч", 3600.0, 24.0},
    {INFINITY, u"Время, сут", SecondsPerDay, 1.0},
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

namespace {

// The unit and span the last line sets: its text up to its first blank, or all but its last character
// when it has none. None when that text is no number, and the chart is then left empty.
struct LastLineTime {
    const TimeUnit* Unit;
    double Seconds;
};

qsizetype LineCount(const QStringList& lines) {
    return lines.size();
}
qsizetype LineCount(const LineStore& lines) {
    return lines.Count();
}
QString LineAt(const QStringList& lines, qsizetype k) {
    return lines[k];
}
QString LineAt(const LineStore& lines, qsizetype k) {
    return lines.Line(k);
}

template <typename Lines> std::optional<LastLineTime> TimeOfLastLine(const Lines& lines) {
    const QString lastLine = LineAt(lines, LineCount(lines) - 1);
    const QStringView last(lastLine);
    qsizetype stop = 0;
    while (stop < last.size() - 1 && !IsBlank(last[stop]))
        ++stop;
    const std::optional<double> lastDays = ParseFloat(last.first(stop));
    if (!lastDays) return std::nullopt;
    const double seconds = *lastDays * SecondsPerDay;
    const TimeUnit* unit = std::find_if(std::begin(Units), std::end(Units),
                                        [seconds](const TimeUnit& u) { return seconds < u.Below; });
    if (unit == std::end(Units)) // a time that overflows to infinity: days, and the axis stays as it was
        unit = std::end(Units) - 1;
    return LastLineTime{unit, seconds};
}

int UnitIndex(const TimeUnit* unit) {
    return static_cast<int>(unit - std::begin(Units));
}

void ShowTimeAxis(const LastLineTime& time, ChartWidget& chart) {
    chart.SetBottomTitle(QString::fromUtf16(time.Unit->Caption));
    chart.SetUnitsPerDay(time.Unit->XFactor);
    FitTimeAxis(static_cast<float>(time.Seconds / time.Unit->Seconds), chart);
}

// The point of one data line: X from its first 10 characters, the voltage after the last blank before
// its final character (a single trailing blank is thus part of the voltage text, two of them leave it
// blank). None when either does not convert or cannot be drawn.
std::optional<ChartPoint> PointOfLine(QStringView line, const TimeUnit& unit, std::uint32_t color) {
    const QStringView xText = line.first(std::min<qsizetype>(10, line.size()));
    qsizetype p = std::max<qsizetype>(0, line.size() - 1);
    while (p > 0 && !IsBlank(line[p - 1]))
        --p;
    const QStringView yText = line.sliced(p);

    const std::optional<double> days = ParseFloat(xText);
    if (!days) return std::nullopt;
    const double x = *days * unit.XFactor;
    const std::optional<double> y = ParseFloat(yText);
    if (!y || !std::isfinite(x) || !std::isfinite(*y)) return std::nullopt;
    return ChartPoint{x, *y, color};
}

// The whole list plotted again, as RebuildChart does; says what it plotted.
template <typename Lines> ChartRebuilder::Plotted RebuildChartFrom(const Lines& lines, ChartWidget& chart) {
    if (LineCount(lines) < 2) {
        chart.ClearPoints();
        return {};
    }
    const std::optional<LastLineTime> time = TimeOfLastLine(lines);
    if (!time) {
        chart.ClearPoints();
        return {};
    }
    ShowTimeAxis(*time, chart);

    const std::uint32_t color = chart.SeriesColor();
    std::vector<ChartPoint> points;
    points.reserve(static_cast<std::size_t>(LineCount(lines) - 1));
    ChartRebuilder::Plotted result{UnitIndex(time->Unit), false};
    for (qsizetype k = 1; k < LineCount(lines); ++k) {
        const std::optional<ChartPoint> point = PointOfLine(LineAt(lines, k), *time->Unit, color);
        if (!point) {
            result.Stopped = true;
            break;
        }
        points.push_back(*point);
    }
    chart.SetPoints(std::move(points));
    return result;
}

} // namespace

void RebuildChart(const QStringList& lines, ChartWidget& chart) {
    RebuildChartFrom(lines, chart);
}

void RebuildChart(const LineStore& lines, ChartWidget& chart) {
    RebuildChartFrom(lines, chart);
}

void ChartRebuilder::Rebuild(const LineStore& lines, ChartWidget& chart) {
    RebuildFrom(lines, lines.Revision(), chart);
}

void ChartRebuilder::Rebuild(const QStringList& lines, std::uint64_t listRevision, ChartWidget& chart) {
    RebuildFrom(lines, listRevision, chart);
}

template <typename Lines>
void ChartRebuilder::RebuildFrom(const Lines& lines, std::uint64_t listRevision, ChartWidget& chart) {
    const bool grown = known_ && listRevision == revision_ && LineCount(lines) >= count_ &&
                       chart.PointsRevision() == pointsRevision_ && chart.SeriesColor() == color_ &&
                       plotted_.Unit >= 0;
    if (grown)
        Extend(lines, chart);
    else
        plotted_ = RebuildChartFrom(lines, chart);
    known_ = true;
    revision_ = listRevision;
    count_ = LineCount(lines);
    color_ = chart.SeriesColor();
    pointsRevision_ = chart.PointsRevision();
}

template <typename Lines> void ChartRebuilder::Extend(const Lines& lines, ChartWidget& chart) {
    const std::optional<LastLineTime> time = TimeOfLastLine(lines);
    if (!time) {
        chart.ClearPoints();
        plotted_ = {};
        return;
    }
    // Another unit moves every point: plot them all again.
    if (UnitIndex(time->Unit) != plotted_.Unit) {
        plotted_ = RebuildChartFrom(lines, chart);
        return;
    }
    ShowTimeAxis(*time, chart);
    // A line that did not convert still ends the plotting, however many lines follow it.
    if (plotted_.Stopped) return;
    const std::uint32_t color = chart.SeriesColor();
    for (qsizetype k = count_; k < LineCount(lines); ++k) {
        const std::optional<ChartPoint> point = PointOfLine(LineAt(lines, k), *time->Unit, color);
        if (!point) {
            plotted_.Stopped = true;
            return;
        }
        chart.AddPoint(point->X, point->Y, point->Color);
    }
}
