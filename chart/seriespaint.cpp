#include "chart/seriespaint.h"

#include "platform/tcolor.h"

#include <QPainter>

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Line segments grouped by colour so that each colour costs one draw call.
class LineBuckets {
public:
    void Add(std::uint32_t color, QPointF from, QPointF to) {
        if (buckets_.empty() || buckets_.back().first != color) {
            auto it = std::find_if(buckets_.begin(), buckets_.end(),
                                   [&](const auto& b) { return b.first == color; });
            if (it == buckets_.end()) {
                buckets_.emplace_back(color, std::vector<QLineF>{});
            } else {
                std::iter_swap(it, buckets_.end() - 1);
            }
        }
        buckets_.back().second.emplace_back(from, to);
    }
    void Draw(QPainter& painter) const {
        for (const auto& [color, lines] : buckets_) {
            painter.setPen(QPen(ToQColor(color), 1));
            painter.drawLines(lines.data(), static_cast<int>(lines.size()));
        }
    }

private:
    std::vector<std::pair<std::uint32_t, std::vector<QLineF>>> buckets_;
};

// The points in the window, and their neighbours beyond it. A neighbour beyond the axis ends is replaced
// by where its segment leaves the plotting area, so a point a thousand widths away still draws the
// right slope.
class VisibleRun {
public:
    explicit VisibleRun(const ChartPaintParams& params) : params_(params) {
        std::tie(Begin, End) = IndicesIn(params.Points, params.Window);
        const TimeWindow& window = params.Window;
        const double pixelX = (window.To - window.From) / std::max(1, params.Plot.width() - 1);
        leftEdge_ = window.From - 2.0 * pixelX;
        rightEdge_ = window.To + 2.0 * pixelX;
    }

    bool HasLeft() const { return Begin > 0; }
    bool HasRight() const { return End < params_.Points.size(); }
    // Over two points a pixel column: drawn as an envelope rather than a segment each.
    bool Dense() const { return End - Begin > 2 * static_cast<std::size_t>(params_.Plot.width()); }
    // Where the segment from the point before the window enters it, and where the one to the point
    // after leaves it.
    QPointF LeftEntry() const { return Clipped(params_.Points[Begin - 1], params_.Points[Begin], leftEdge_); }
    QPointF RightExit() const { return Clipped(params_.Points[End], params_.Points[End - 1], rightEdge_); }

    std::size_t Begin = 0;
    std::size_t End = 0;

private:
    QPointF Clipped(const ChartPoint& far, const ChartPoint& near, double edge) const {
        const double x = far.X < near.X ? std::max(far.X, edge) : std::min(far.X, edge);
        const double t = far.X == near.X ? 1.0 : (x - near.X) / (far.X - near.X);
        return params_.ToPixel(x, near.Y + (far.Y - near.Y) * t);
    }

    const ChartPaintParams& params_;
    double leftEdge_ = 0.0;
    double rightEdge_ = 0.0;
};

// One segment a point, from `previous`.
void AddPolyline(const ChartPaintParams& params, const VisibleRun& run, std::optional<QPointF>& previous,
                 LineBuckets& lines) {
    for (std::size_t i = run.Begin; i < run.End; ++i) {
        const ChartPoint& p = params.Points[i];
        const QPointF here = params.ToPixel(p.X, p.Y);
        if (previous) lines.Add(p.Color, *previous, here);
        previous = here;
    }
}

// The points that fall in one pixel column: where the curve enters and leaves it, and its extremes.
struct ColumnSpan {
    int Column;
    double First, Last, Low, High;
    std::uint32_t FirstColor, LastColor;
};

// The points of the run, column by column. The same pass finds the markers' spots (a point's column is
// its marker's column), so that 10^6 points are read once; a spot is looked up only when a point's row
// differs from the last one of its column. The loop calls nothing, not even to grow a vector, so its
// figures stay in registers.
std::vector<ColumnSpan> ScanColumns(const ChartPaintParams& params, const VisibleRun& run,
                                    MarkerSpots* spots) {
    const QRect& plot = params.Plot;
    const TimeWindow& window = params.Window;
    const int columns = plot.width();
    // Points are in X order: a column, once left, does not come back, so there are no more spans than
    // columns.
    std::vector<ColumnSpan> spans(static_cast<std::size_t>(columns));
    std::size_t spanCount = 0;
    ColumnSpan span{-1, 0, 0, 0, 0, 0, 0};
    int markerRow = 0;
    // YToPixel with its division taken out of the loop.
    const double scale = (columns - 1) / (window.To - window.From);
    const double from = window.From;
    const double bottom = plot.bottom();
    const double minimum = params.Vertical.Minimum;
    const double yScale = (plot.height() - 1) / (params.Vertical.Maximum - params.Vertical.Minimum);
    const int left = plot.left();
    const ChartPoint* const points = params.Points.data();
    const std::size_t end = run.End;
    for (std::size_t i = run.Begin; i < end; ++i) {
        const ChartPoint& p = points[i];
        const int c = std::clamp(static_cast<int>((p.X - from) * scale + 0.5), 0, columns - 1);
        const double y = ClampPixel(bottom - (p.Y - minimum) * yScale);
        const int row = RoundPixel(y);
        if (c != span.Column) {
            if (span.Column >= 0) spans[spanCount++] = span;
            span = ColumnSpan{c, y, y, y, y, p.Color, p.Color};
            if (spots) spots->Take(left + c, row);
            markerRow = row;
        } else {
            span.Last = y;
            span.Low = std::min(span.Low, y);
            span.High = std::max(span.High, y);
            span.LastColor = p.Color;
            if (spots && row != markerRow) {
                spots->Take(left + c, row);
                markerRow = row;
            }
        }
    }
    spans[spanCount++] = span;
    spans.resize(spanCount);
    return spans;
}

// More points than pixel columns: per column, the segment into its first point and a vertical stroke
// over its extremes draw what the full polyline would, at a cost set by the width.
void AddEnvelope(const ChartPaintParams& params, const VisibleRun& run, MarkerSpots* spots,
                 std::optional<QPointF>& previous, LineBuckets& lines) {
    for (const ColumnSpan& s : ScanColumns(params, run, spots)) {
        const double x = params.Plot.left() + s.Column;
        if (previous) lines.Add(s.FirstColor, *previous, QPointF(x, s.First));
        if (s.High > s.Low) lines.Add(s.LastColor, QPointF(x, s.Low), QPointF(x, s.High));
        previous = QPointF(x, s.Last);
    }
}

// Few points: each point's own spot.
void TakeSpotsOfPoints(const ChartPaintParams& params, const VisibleRun& run, MarkerSpots& spots) {
    spots.Start(params.Plot);
    for (std::size_t i = run.Begin; i < run.End; ++i)
        spots.Take(RoundPixel(params.XToPixel(params.Points[i].X)),
                   RoundPixel(params.YToPixel(params.Points[i].Y)));
}

// The segments of the curve; with many points, the markers' spots found on the way (`spots`, when
// markers are drawn).
void AddCurve(const ChartPaintParams& params, const VisibleRun& run, MarkerSpots* spots, LineBuckets& lines) {
    if (run.Begin == run.End) {
        // Nothing inside: only the segment across the window from the points on either side.
        if (run.HasLeft() && run.HasRight())
            lines.Add(params.Points[run.End].Color, run.LeftEntry(), run.RightExit());
        return;
    }
    std::optional<QPointF> previous;
    if (run.HasLeft()) previous = run.LeftEntry();
    if (run.Dense()) {
        if (spots) spots->Start(params.Plot);
        AddEnvelope(params, run, spots, previous, lines);
    } else {
        AddPolyline(params, run, previous, lines);
    }
    if (run.HasRight()) lines.Add(params.Points[run.End].Color, *previous, run.RightExit());
}

} // namespace

void PaintSeries(QPainter& painter, const ChartPaintParams& params, MarkerSpots& spots, MarkerStamp& stamp) {
    const TimeWindow& window = params.Window;
    if (params.Points.empty() || !(window.To > window.From)) return;
    const VisibleRun run(params);
    const bool markers = params.Style.Markers && run.Begin != run.End;

    LineBuckets lines;
    painter.save();
    painter.setClipRect(params.Plot);
    AddCurve(params, run, markers ? &spots : nullptr, lines);
    lines.Draw(painter);
    if (markers) {
        if (!run.Dense()) TakeSpotsOfPoints(params, run, spots);
        PaintMarkers(painter, spots.Spots(), params.Style.MarkerPen, params.Style.MarkerBrush, stamp);
    }
    painter.restore();
}
