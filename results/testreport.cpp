/*
 * Turns a test's readings, task and criterion into two outputs: JSON figures for scripts and a
 * one-page PDF. Both start from SummarizeForReport and put the same readings through
 * DecideCriterion, so the page and the JSON rest on the same numbers. The PDF path runs from
 * SaveTestReportPdf through WriteTestReportPdf and WritePdf to DrawPage, which lays out the text
 * first and gives DrawTestChart the room left. ReadResultsForReport supplies readings and chart
 * lines when the source is a file. In the JSON, a figure that is not defined becomes null and its
 * key stays, so a script finds the same top-level keys whatever the test.
 */
#include "results/testreport.h"

#include "analysis/summarytext.h"
#include "chart/chartwidget.h"
#include "chart/rebuild.h"
#include "platform/dialogs.h"
#include "platform/messagebox.h"
#include "platform/numtext.h"
#include "results/chartprojection.h"
#include "results/resultsfile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Drawn at this size in the chart's own pixels and scaled onto the page: the axis texts keep the size
// they have on the screen against the chart.
constexpr QSize ChartPixels(900, 560);
const QString PageFont = QStringLiteral("Liberation Sans");
constexpr int Resolution = 300;

// Rounded below anything the file's numbers carry (days to 1e-8, volts and millivolts a day to
// 1e-6), so that the figures print without binary residue.
QJsonValue Number(double value, double scale = 1e8) {
    // JSON has no notation for NaN or infinity, so both become null. A finite value is scaled,
    // rounded and scaled back: 0.30000000000000004 at a scale of 1e6 becomes 300000, then 0.3.
    return std::isfinite(value) ? QJsonValue(std::round(value * scale) / scale)
                                : QJsonValue(QJsonValue::Null);
}

// An absent value and a present but non-finite one both end as null. The dereferenced value is a
// plain double, so the inner call picks the overload above and does not recurse.
QJsonValue Number(const std::optional<double>& value, double scale = 1e8) {
    return value ? Number(*value, scale) : QJsonValue(QJsonValue::Null);
}

// Six decimals, for volts and millivolts a day; days use the default scale of eight.
constexpr double Micro = 1e6;

// An empty string becomes null, so a script tests for one kind of absence only.
QJsonValue Text(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonValue Null() {
    return QJsonValue(QJsonValue::Null);
}

// A rate over a span of readings: the mean between its ends, the least-squares slope with its standard
// uncertainty, and the bound it is below where the slope is within twice that of zero.
QJsonValue RateJson(const std::optional<FallRate>& rate) {
    // Without a rate the whole object is null, not an object filled with nulls.
    if (!rate) return Null();
    QJsonObject o;
    // Volts become millivolts before the rounding, so the six decimals count in millivolts: 0.0012
    // V a day is written as 1.2.
    o[QStringLiteral("mean_mv_per_day")] = Number(rate->VoltsPerDay * 1000, Micro);
    o[QStringLiteral("slope_mv_per_day")] = Number(rate->SlopeVoltsPerDay * 1000, Micro);
    o[QStringLiteral("slope_uncertainty_mv_per_day")] = Number(rate->SlopeUncertaintyPerDay * 1000, Micro);
    const std::optional<double> bound = FallRateBound(rate->SlopeVoltsPerDay, rate->SlopeUncertaintyPerDay);
    o[QStringLiteral("below_mv_per_day")] = bound ? Number(*bound * 1000, Micro) : Null();
    o[QStringLiteral("span_days")] = Number(rate->SpanDays);
    // JSON numbers are doubles in Qt; a count stays exact up to 2^53.
    o[QStringLiteral("readings")] = double(rate->Readings);
    return o;
}

// What the projection rests on and how far it reaches: the forms weighed, the scatter, the readings left
// out, the window, the slope at the last reading, the horizon, the first reading at or below the end
// voltage, and the interval as an expanded uncertainty.
void AddProjectionDetails(QJsonObject& o, const TestSummary& s, bool projected) {
    // `projected` comes from ProjectionJson: an end voltage is set and there are enough readings.
    // `fitted` asks for a model as well. Without them the keys are still written, as null, false
    // or an empty array.
    const Projection& p = s.ToEndVoltage;
    const bool fitted = projected && p.Fitted != Projection::Model::None;
    QJsonArray models;
    if (projected) {
        for (const Projection::ModelForm& m : p.Models) {
            QJsonObject form;
            form[QStringLiteral("name")] = m.Name;
            form[QStringLiteral("parameters")] = m.Parameters;
            form[QStringLiteral("weight")] = Number(m.Weight, Micro);
            form[QStringLiteral("aicc")] = Number(m.Aicc, 1e4);
            form[QStringLiteral("crossing_days")] = Number(m.CrossingDays);
            // Number() turns an infinite crossing into null, just as it does an undefined one.
            // This flag tells the two apart: it is true for plus infinity and false for NaN.
            form[QStringLiteral("never_crosses")] = std::isinf(m.CrossingDays) && m.CrossingDays > 0;
            form[QStringLiteral("plausible")] = m.Plausible;
            models.append(form);
        }
    }
    o[QStringLiteral("models")] = models;
    o[QStringLiteral("scatter_volts")] = fitted ? Number(p.NoiseVolts, Micro) : Null();
    QJsonArray excluded;
    if (projected) {
        for (const Projection::LeftOut& left : p.Excluded) {
            QJsonObject reading;
            reading[QStringLiteral("days")] = Number(left.Days);
            reading[QStringLiteral("volts")] = Number(left.Volts, Micro);
            reading[QStringLiteral("why")] = left.Why;
            excluded.append(reading);
        }
    }
    o[QStringLiteral("excluded")] = excluded;
    if (fitted && p.WindowReadings > 0) {
        QJsonObject window;
        window[QStringLiteral("start_days")] = Number(p.WindowStart);
        // The window's end is the last reading of the whole test, taken from the summary; the
        // projection gives just the start and the span.
        window[QStringLiteral("end_days")] = Number(s.Last.Days);
        window[QStringLiteral("span_days")] = Number(p.ObservedSpanDays);
        window[QStringLiteral("readings")] = double(p.WindowReadings);
        window[QStringLiteral("excluded_readings")] = double(p.ExcludedReadings);
        window[QStringLiteral("later_half")] = p.LaterHalf;
        o[QStringLiteral("window")] = window;
    } else {
        o[QStringLiteral("window")] = Null();
    }
    // The sign is turned here, unlike in RateJson: a slope of -0.0012 V a day is written as 1.2,
    // so a falling voltage gives a positive figure.
    o[QStringLiteral("slope_at_last_mv_per_day")] = fitted ? Number(-p.SlopePerDay * 1000, Micro) : Null();
    o[QStringLiteral("slope_at_last_uncertainty_mv_per_day")] =
        fitted ? Number(p.SlopeUncertaintyPerDay * 1000, Micro) : Null();
    o[QStringLiteral("horizon_ratio")] = fitted ? Number(p.HorizonRatio, Micro) : Null();
    // Written whether or not anything was fitted.
    o[QStringLiteral("horizon_spans")] = HorizonSpans;
    // False also stands for "nothing fitted"; horizon_ratio is null in that case and tells the two
    // apart.
    o[QStringLiteral("beyond_horizon")] = fitted && p.BeyondHorizon;
    // This needs no fitted model, so it can be filled while the window and the slope are null. A
    // non-finite day means there is no such reading.
    if (projected && std::isfinite(p.FirstBelowDays)) {
        QJsonObject first;
        first[QStringLiteral("days")] = Number(p.FirstBelowDays);
        first[QStringLiteral("low_days")] = Number(p.FirstBelowLowDays);
        first[QStringLiteral("high_days")] = Number(p.FirstBelowHighDays);
        o[QStringLiteral("first_reading_below")] = first;
    } else {
        o[QStringLiteral("first_reading_below")] = Null();
    }
    o[QStringLiteral("daily_cycle_volts")] =
        fitted && p.DailyCycle ? Number(p.DailyCycleVolts, Micro) : Null();
    const ProjectionUncertainty u = ProjectionUncertaintyOf(p);
    if (projected && u.Stated) {
        QJsonObject expanded;
        expanded[QStringLiteral("level")] = ProjectionLevel;
        expanded[QStringLiteral("coverage_factor")] = Number(u.CoverageFactor, 1e4);
        expanded[QStringLiteral("minus_days")] = Number(u.MinusDays);
        expanded[QStringLiteral("plus_days")] = Number(u.PlusDays);
        expanded[QStringLiteral("standard_days")] = Number(u.StandardDays);
        o[QStringLiteral("uncertainty")] = expanded;
    } else {
        o[QStringLiteral("uncertainty")] = Null();
    }
}

// Three conditions decide which times are given: `projected` lets any through, `interval` the low
// and high days, `timed` the day itself. For a voltage already reached, days is filled while
// low_days and high_days are null. When nothing could be projected the verdict is "cannot",
// whatever the outcome field holds.
QJsonObject ProjectionJson(const TestSummary& s) {
    const Projection& p = s.ToEndVoltage;
    QJsonObject o;
    const bool projected = s.EndVolts && !s.TooFew;
    o[QStringLiteral("verdict")] = projected ? VerdictWord(p) : QStringLiteral("cannot");
    const bool interval =
        p.Result == Projection::Outcome::Projected || p.Result == Projection::Outcome::MayNotBeReached;
    const bool timed = interval || p.Result == Projection::Outcome::AlreadyReached;
    o[QStringLiteral("days")] = projected && timed ? Number(p.Days) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("low_days")] = projected && interval ? Number(p.LowDays) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("high_days")] =
        projected && interval ? Number(p.HighDays) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("due")] = projected && p.Due;
    o[QStringLiteral("warning")] = projected ? Text(ProjectionWarningText(p)) : QJsonValue(QJsonValue::Null);
    QString reason;
    // The missing end voltage is checked first, since it explains the lack of a projection by
    // itself. For outcomes other than CannotProject the string stays empty, and Text() makes it
    // null.
    if (!s.EndVolts)
        reason = QStringLiteral("напряжение окончания не задано");
    else if (p.Result == Projection::Outcome::CannotProject)
        reason = ProjectionReasonText(p);
    o[QStringLiteral("reason")] = Text(reason);
    // Stays null when no model was fitted, and the key then gets a JSON null.
    const char* model = p.Fitted == Projection::Model::Exponential ? "exponential"
                        : p.Fitted == Projection::Model::Linear    ? "line"
                                                                   : nullptr;
    o[QStringLiteral("model")] =
        projected && model ? QJsonValue(QLatin1String(model)) : QJsonValue(QJsonValue::Null);
    const bool exponential = projected && p.Fitted == Projection::Model::Exponential;
    o[QStringLiteral("limit_volts")] = exponential ? Number(p.Limit, Micro) : QJsonValue(QJsonValue::Null);
    // The bounds of the limit are given for either model, but the limit itself and tau only for
    // the exponential. With a line fitted, limit_volts and tau_days are null while the bounds may
    // hold numbers.
    const bool limits = projected && p.Fitted != Projection::Model::None;
    o[QStringLiteral("limit_low_volts")] = limits ? Number(p.LimitLow, Micro) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("limit_high_volts")] =
        limits ? Number(p.LimitHigh, Micro) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("tau_days")] = exponential ? Number(p.TauDays) : QJsonValue(QJsonValue::Null);
    // Not the same test as `fitted` in AddProjectionDetails: here it is the window's reading count
    // that matters, there the model as well. Keep the two apart when changing either.
    const bool fitted = projected && p.WindowReadings > 0;
    o[QStringLiteral("window_start_days")] = fitted ? Number(p.WindowStart) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("window_readings")] =
        fitted ? QJsonValue(double(p.WindowReadings)) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("later_half")] = fitted && p.LaterHalf;
    // Adds to the same object, where a key used twice would silently replace the earlier value;
    // new keys there must differ from those above.
    AddProjectionDetails(o, s, projected);
    return o;
}

QString TaskText(const InstrumentTask& task) {
    QStringList parts;
    // Each limit stands by itself: it needs a known task and a finite number. A task with only a
    // duration prints just that, and the "not set" text appears when neither is there.
    if (task.Known && std::isfinite(task.EndVolts))
        parts << QStringLiteral("напряжение окончания %1 В").arg(FormatFixed(task.EndVolts, 10, 3));
    if (task.Known && std::isfinite(task.EndDurationDays))
        parts << QStringLiteral("время окончания %1 (%2 сут)")
                     .arg(DurationText(task.EndDurationDays), FormatFixed(task.EndDurationDays, 15, 8));
    return parts.isEmpty() ? QStringLiteral("Задание: не указано, прогноз не рассчитывается")
                           : QStringLiteral("Задание: ") + parts.join(QStringLiteral(", "));
}

// Paragraphs drawn one under the other, wrapped to the width; the height they take.
qreal DrawParagraphs(QPainter& painter, const QRectF& area, const QStringList& paragraphs, const QFont& font,
                     bool draw) {
    painter.setFont(font);
    // Measured for the painter's device, so that point sizes turn into its own units and the
    // heights match what is drawn at the page's resolution.
    const QFontMetricsF metrics(font, painter.device());
    qreal y = area.top();
    for (const QString& paragraph : paragraphs) {
        if (paragraph.isEmpty()) {
            // An empty paragraph is a spacer half a line high.
            y += metrics.height() / 2;
            continue;
        }
        // The height is practically unlimited, so wrapped text is measured whole and not cut at
        // the area's bottom. Keeping it on the page is up to the caller.
        const QRectF room(area.left(), y, area.width(), 1e6);
        const QRectF used =
            painter.boundingRect(room, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, paragraph);
        // Drawn with the same rectangle and flags as measured. If they differed, the height found
        // in a dry run would not be the height the text takes.
        if (draw) painter.drawText(room, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, paragraph);
        y += used.height();
    }
    return y - area.top();
}

QFont Font(qreal points, bool bold = false) {
    QFont font(PageFont);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

void DrawPage(QPainter& painter, const QRectF& page, const TestReportSource& source, const QDateTime& made) {
    const TestSummary summary = SummarizeForReport(source);
    painter.setPen(Qt::black);
    const QFont title = Font(13, true);
    QStringList head;
    head << (source.ResultsFile.isEmpty()
                 ? QStringLiteral("Файл результатов: не сохранён (список станции)")
                 : QStringLiteral("Файл результатов: %1").arg(QFileInfo(source.ResultsFile).fileName()))
         << QStringLiteral("Отчёт составлен: %1").arg(made.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
         << TaskText(source.Task);
    if (source.Criterion.IsSet())
        head << CriterionReportLines(source.Criterion,
                                     DecideCriterion(source.Readings.Readings, source.Criterion));
    // Splitting keeps the empty lines of the summary, which DrawParagraphs then turns into
    // half-line spaces.
    const QStringList body =
        TestSummaryText(summary, source.Calendar, source.Forecast, source.ClockNote).split(QLatin1Char('\n'));

    // The text takes what it needs at the largest size that leaves the chart at least a third of the
    // page; the chart the rest, at its own proportions.
    const qreal millimetre = Resolution / 25.4;
    // At 300 dots an inch a millimetre is about 11.8 units, so the gap is about 35.
    const qreal gap = 3 * millimetre;
    qreal points = 9.5;
    qreal textHeight = 0;
    const QRectF measure(page.left(), 0, page.width(), page.height());
    // Tries 9.5 points, then half a point less each time down to 6, and stops at the first size
    // whose text fits in two thirds of the page. The title stays at 13 points throughout, but its
    // height counts.
    for (; points >= 6; points -= 0.5) {
        textHeight =
            DrawParagraphs(painter, measure, {QStringLiteral("Испытание на саморазряд")}, title, false) +
            gap + DrawParagraphs(painter, measure, head, Font(points), false) + gap +
            DrawParagraphs(painter, measure, body, Font(points), false) + gap;
        if (textHeight <= page.height() * 2 / 3) break;
    }
    // The blocks and gaps follow in the same order as in the measuring loop. A block added to one
    // must be added to the other, or the chart's room no longer agrees with the size chosen.
    qreal y = page.top();
    y += DrawParagraphs(painter, QRectF(page.left(), y, page.width(), page.height()),
                        {QStringLiteral("Испытание на саморазряд")}, title, true) +
         gap;
    y += DrawParagraphs(painter, QRectF(page.left(), y, page.width(), page.height()), head, Font(points),
                        true) +
         gap;
    y += DrawParagraphs(painter, QRectF(page.left(), y, page.width(), page.height()), body, Font(points),
                        true) +
         gap;

    const qreal room = page.bottom() - y;
    // About 0.622. The chart takes the page's width unless its height would then exceed the room;
    // otherwise it narrows and is centred. With 1120 units of room on a page 2126 wide it is 1120
    // / 0.622 = 1800 wide and starts 163 from the left.
    const qreal aspect = qreal(ChartPixels.height()) / ChartPixels.width();
    const qreal width = std::min(page.width(), room / aspect);
    DrawTestChart(painter, QRectF(page.left() + (page.width() - width) / 2, y, width, width * aspect),
                  source.Lines, &summary);
}

bool WritePdf(const QString& path, const TestReportSource& source, const QDateTime& made) {
    // The PDF is built in memory first. A painter that fails to begin or end returns before
    // WriteResultsBytes is called, so the target file is not touched.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope finishes the writer before the buffer's bytes are used. The painter is
        // declared after the writer and so is destroyed before it, as a painter must not outlive
        // its device.
        QPdfWriter writer(&buffer);
        writer.setResolution(Resolution);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter);
        writer.setTitle(QStringLiteral("Испытание на саморазряд"));
        writer.setCreator(QStringLiteral("kvr7-report"));
        QPainter painter;
        if (!painter.begin(&writer)) return false;
        // Asked for at the writer's own resolution, so the page's units are the painter's. Only
        // the size is used: the painter's origin is already at the margins' corner. A4 less the
        // margins is 180 by 273 mm, about 2126 by 3224 units.
        const QRect page = writer.pageLayout().paintRectPixels(Resolution);
        DrawPage(painter, QRectF(0, 0, page.width(), page.height()), source, made);
        if (!painter.end()) return false;
    }
    return WriteResultsBytes(path, buffer.data());
}

// True while SaveTestReportPdf is at work, to turn away a second request that arrives while the
// first waits in its dialog. A plain bool, so the calls must come from one thread.
bool saving = false;

} // namespace

QString VerdictWord(const Projection& p) {
    switch (p.Result) {
    case Projection::Outcome::AlreadyReached:
        return QStringLiteral("reached");
    case Projection::Outcome::Projected:
        return QStringLiteral("projected");
    case Projection::Outcome::MayNotBeReached:
        return QStringLiteral("may_not_be_reached");
    case Projection::Outcome::NotReached:
        return QStringLiteral("not_reached");
    // Leaves the switch for the common return below, which also covers a value outside the
    // enumeration. There is no default label, so a compiler can warn when a new outcome has no
    // word.
    case Projection::Outcome::CannotProject:
        break;
    }
    return QStringLiteral("cannot");
}

ResultsFileRead ReadResultsForReport(const QString& path) {
    ResultsFileRead read;
    const QFileInfo info(path);
    if (!info.exists()) {
        read.Error = QStringLiteral("no such file: %1").arg(path);
        return read;
    }
    // Checked before opening, because reading from a pipe could block and a device may have no
    // end.
    if (!info.isFile()) {
        read.Error = QStringLiteral("not a regular file: %1").arg(path);
        return read;
    }
    // The size is checked before readAll, which takes the whole file into memory.
    if (info.size() > ResultsFileMaxBytes) {
        read.Error = QStringLiteral("larger than any results file (%1 bytes): %2").arg(info.size()).arg(path);
        return read;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.Error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return read;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading broke off. Without this check a partly read
    // file would pass for a shorter test.
    if (file.error() != QFileDevice::NoError) {
        read.Error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return read;
    }
    read.Readings = ReadingsOfFileLines(ResultsFileLines(bytes));
    read.Lines << ResultsHeader;
    for (const Reading& r : read.Readings.Readings)
        read.Lines << FormatFixed(r.Days, 15, 8) + QLatin1Char(' ') + FormatFixed(r.Volts, 10, 3);
    // Set even when the file held no readings; a caller that needs some must look at the list
    // itself.
    read.Read = true;
    return read;
}

TestSummary SummarizeForReport(const TestReportSource& source) {
    return SummarizeTest(source.Readings, source.Task);
}

QByteArray TestReportJson(const TestReportSource& source) {
    const TestSummary s = SummarizeForReport(source);
    QJsonObject o;
    o[QStringLiteral("file")] = Text(source.ResultsFile);
    o[QStringLiteral("readings")] = double(s.Count);
    o[QStringLiteral("unreadable_lines")] = double(s.UnreadableLines);
    // With too few readings the first and last figures and the rates are null, but the counts
    // above are still given, so a script can see why.
    const bool figures = !s.TooFew;
    o[QStringLiteral("first_days")] = figures ? Number(s.First.Days) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("last_days")] = figures ? Number(s.Last.Days) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("first_volts")] = figures ? Number(s.First.Volts, Micro) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("last_volts")] = figures ? Number(s.Last.Volts, Micro) : QJsonValue(QJsonValue::Null);
    // The same figure as mean_mv_per_day of whole_test under "rates" below; likewise the 24-hour
    // one.
    o[QStringLiteral("rate_mv_per_day")] =
        s.WholeTest ? Number(s.WholeTest->VoltsPerDay * 1000, Micro) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("rate_24h_mv_per_day")] =
        s.LastDay ? Number(s.LastDay->VoltsPerDay * 1000, Micro) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("readings_24h")] = double(s.LastDayReadings);
    QJsonObject rates;
    rates[QStringLiteral("whole_test")] = RateJson(s.WholeTest);
    rates[QStringLiteral("last_24h")] = RateJson(s.LastDay);
    // Whether the readings of the last day span the whole of it, or less (a younger test, sparse readings).
    rates[QStringLiteral("last_24h_spans_a_day")] = s.LastDay && s.LastDay->SpanDays >= 1 - 1e-7;
    o[QStringLiteral("rates")] = figures ? QJsonValue(rates) : Null();
    o[QStringLiteral("end_volts")] = Number(s.EndVolts, Micro);
    o[QStringLiteral("end_time_days")] = Number(s.EndTimeDays);
    o[QStringLiteral("projection")] = ProjectionJson(s);
    const AcceptanceCriterion& c = source.Criterion;
    if (c.IsSet()) {
        const CriterionDecision d = DecideCriterion(source.Readings.Readings, c);
        QJsonObject criterion;
        criterion[QStringLiteral("kind")] = CriterionKey(c.Type);
        // Decides which threshold is filled: a rate criterion gives rate_mv_per_day and leaves
        // volts null, any other kind does the reverse.
        const bool rate = c.Type == AcceptanceCriterion::Kind::RateAtMost;
        criterion[QStringLiteral("rate_mv_per_day")] = rate ? Number(c.RateMvPerDay, Micro) : Null();
        criterion[QStringLiteral("volts")] = rate ? Null() : Number(c.Volts, Micro);
        criterion[QStringLiteral("days")] = Number(c.Days);
        criterion[QStringLiteral("stop_when_decided")] = c.StopWhenDecided;
        criterion[QStringLiteral("text")] = CriterionText(c);
        criterion[QStringLiteral("error_rate")] = CriterionErrorRate;
        criterion[QStringLiteral("looks")] = CriterionLooks;
        o[QStringLiteral("criterion")] = criterion;
        o[QStringLiteral("decision")] = CriterionVerdictKey(d.Verdict);
        o[QStringLiteral("decided_days")] = Number(d.DecidedDays);
        // Given only while the test is undecided; once there is a decision, decided_days takes its
        // place.
        o[QStringLiteral("earliest_decision_days")] = d.Decided() ? Null() : Number(d.EarliestDays);
    } else {
        o[QStringLiteral("criterion")] = Null();
        o[QStringLiteral("decision")] = Null();
        o[QStringLiteral("decided_days")] = Null();
        o[QStringLiteral("earliest_decision_days")] = Null();
    }
    // QJsonObject keeps its keys sorted, so the order of the assignments above does not show in
    // the output.
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

void DrawTestChart(QPainter& painter, const QRectF& target, const QStringList& lines,
                   const TestSummary* summary) {
    // A widget of its own that is not shown: it gets its size and data, then paints through the
    // caller's painter. The size comes first, so that everything after it works at ChartPixels.
    ChartWidget chart;
    chart.resize(ChartPixels);
    RebuildChart(lines, chart);
    chart.ShowWholeTest();
    // A projection needs enough readings and at least one point on the chart; otherwise the plain
    // chart is drawn.
    if (summary && !summary->TooFew && !chart.Points().empty()) {
        const double units = chart.UnitsPerDay();
        const double endDays = ProjectionChartEndDays(*summary);
        chart.SetProjection(ChartProjectionOf(*summary, endDays));
        // From the whole test's own start to the projection's end.
        const TimeWindow whole = chart.VisibleTime();
        // Days become the chart's time units before the comparison. The view is only ever widened:
        // at 24 units a day, a test shown from 0 to 720 with a projection ending on day 45 is
        // shown to 1080, while one ending earlier leaves the view alone.
        const double to = endDays * units;
        if (to > whole.To) chart.ShowTime(TimeWindow{whole.From, to});
    }
    painter.save();
    // Moved first, scaled second; the other way round the target's offset would be scaled too. A
    // target 1800 wide gives a factor of 1800 / 900 = 2.
    painter.translate(target.topLeft());
    painter.scale(target.width() / ChartPixels.width(), target.height() / ChartPixels.height());
    // Set after the transform, so the rectangle is in chart pixels and covers exactly the target
    // on the page.
    painter.setClipRect(QRect(QPoint(0, 0), ChartPixels));
    chart.Paint(painter);
    painter.restore();
}

bool WriteTestReportPdf(const QString& path, const TestReportSource& source, const QDateTime& made) {
    if (path.isEmpty()) return false;
    // Running out of memory for a page of a huge list is a failed save, not the end of the program.
    try {
        return WritePdf(path, source, made);
    } catch (const std::exception&) {
        return false;
    }
}

void SaveTestReportPdf(QWidget* dialogParent, const QString& resultsFile,
                       const std::function<TestReportSource()>& source) {
    if (saving) return;
    saving = true;
    // Clears the flag on each way out: a cancelled dialog, a finished save, or an exception from
    // source(), which runs before WriteTestReportPdf and so outside its try block. A flag left set
    // would refuse every later save.
    struct Release {
        ~Release() { saving = false; }
    } release;
    SaveDialogSpec request;
    request.Title = QStringLiteral("Сохранить отчёт PDF");
    request.Filter = QStringLiteral("Документ PDF (*.pdf)|*.pdf");
    request.DefaultExt = QStringLiteral("pdf");
    request.Kind = QStringLiteral("reports");
    if (!resultsFile.isEmpty()) {
        const QFileInfo results(resultsFile);
        // completeBaseName drops only the last extension: "run.7.txt" suggests "run.7.pdf" in the
        // same folder.
        request.InitialPath = results.dir().filePath(results.completeBaseName() + QStringLiteral(".pdf"));
    }
    const std::optional<QString> path = RunSaveDialog(dialogParent, request);
    // A cancelled dialog ends quietly, with no message and without asking for the source.
    if (!path || path->isEmpty()) return;
    // source() is called only after the dialog has closed, so readings that arrived while it was
    // open can be included.
    if (!WriteTestReportPdf(*path, source(), QDateTime::currentDateTime()))
        ShowMessage(ReportSaveFailedMessage);
}
