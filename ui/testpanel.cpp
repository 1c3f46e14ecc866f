#include "ui/testpanel.h"

#include "analysis/summarytext.h"
#include "link/instrumenttime.h"
#include "platform/numtext.h"
#include "ui/widgetwrite.h"

#include <algorithm>
#include <cmath>

namespace {

const QString& Dash() {
    static const QString text = QStringLiteral("—");
    return text;
}

const QString& Unknown() {
    static const QString text = QStringLiteral("?");
    return text;
}

QString VoltsText(double volts) {
    return FormatFixed(volts, 10, 3) + QStringLiteral(" В");
}

// A moment still to come: its date where the instrument's clock is dated, else how long after the last
// reading; minutes are all a projection can tell.
QString Moment(double days, const TestPanelInputs& in, bool relative) {
    if (!relative) {
        if (const std::optional<QDateTime> when = in.Calendar(days))
            return when->toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    }
    return PanelDurationText(days - in.Last->Days);
}

// Dates for all the moments of a text or for none: a mixture would be hard to read.
bool AllDated(const TestPanelInputs& in, std::initializer_list<double> moments) {
    if (!in.Calendar) return false;
    for (const double days : moments)
        if (std::isfinite(days) && !in.Calendar(days)) return false;
    return true;
}

QString ProjectionText(const TestPanelInputs& in) {
    const TestSummary* s = in.Summary;
    if (!s || s->TooFew || !s->EndVolts || !in.Last) return Dash();
    const Projection& p = s->ToEndVoltage;
    QString text;
    const bool relative = !AllDated(in, {p.Days, p.LowDays, p.HighDays});
    const QString after =
        relative ? QStringLiteral("через %1 после последнего показания") : QStringLiteral("%1");
    switch (p.Result) {
    case Projection::Outcome::AlreadyReached:
        return QStringLiteral("напряжение окончания достигнуто");
    case Projection::Outcome::NotReached:
        return QStringLiteral("не будет достигнуто");
    case Projection::Outcome::CannotProject:
        return QStringLiteral("не рассчитывается: ") + ProjectionReasonText(p);
    case Projection::Outcome::MayNotBeReached:
        text = QStringLiteral("может быть не достигнуто; не ранее ") +
               after.arg(Moment(p.LowDays, in, relative));
        break;
    case Projection::Outcome::Projected:
        if (p.Due) {
            text = QStringLiteral("ожидается с ближайшими показаниями");
        } else {
            text = after.arg(Moment(p.Days, in, relative));
            const QString level = QStringLiteral("%1 %").arg(std::lround(ProjectionLevel * 100));
            if (std::isfinite(p.HighDays))
                text += QStringLiteral(" (%1: %2 – %3)")
                            .arg(level, Moment(p.LowDays, in, relative), Moment(p.HighDays, in, relative));
            else
                text += QStringLiteral(" (%1: не ранее %2)").arg(level, Moment(p.LowDays, in, relative));
        }
        break;
    }
    if (p.HasWarning()) text += QStringLiteral("; см. сводку");
    return text;
}

} // namespace

QString PanelDurationText(double days) {
    if (!std::isfinite(days)) return Unknown();
    const qint64 seconds = std::llround(std::abs(days) * SecondsPerDay);
    if (seconds < 60) return QStringLiteral("%1 с").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 мин %2 с").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // Past an hour the text moves once a minute: the minute is the one begun, as a clock shows it.
    const qint64 minutes = seconds / 60;
    const qint64 d = minutes / 1440;
    const qint64 h = minutes / 60 % 24;
    const qint64 m = minutes % 60;
    if (d == 0) return QStringLiteral("%1 ч %2 мин").arg(h).arg(m, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 сут %2 ч %3 мин")
        .arg(d)
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'));
}

TestPanelTexts TestPanelTextsOf(const TestPanelInputs& in) {
    TestPanelTexts t;
    const bool testOn = in.TestRunning || in.TestFinished;

    if (!testOn || !in.First)
        t.Elapsed = Dash();
    else
        t.Elapsed = in.LinkAlive ? PanelDurationText(in.NowDays - in.First->Days) : Unknown();

    if (in.TestFinished)
        t.Remaining = QStringLiteral("испытание завершено");
    else if (!in.TestRunning || !in.First || !std::isfinite(in.EndDurationDays))
        t.Remaining = Dash();
    else if (!in.LinkAlive)
        t.Remaining = Unknown();
    else
        t.Remaining = PanelDurationText(std::max(0.0, in.First->Days + in.EndDurationDays - in.NowDays));

    if (!in.Last) {
        t.LastReading = Dash();
    } else {
        t.LastReading = VoltsText(in.Last->Volts);
        // The age only while the instrument's clock is the test's: an old list says nothing of now.
        // A record's time stamp may be a moment newer than the clock of the last live frame: just now.
        if (testOn && in.LinkAlive)
            t.LastReading += QStringLiteral(", %1 назад")
                                 .arg(PanelDurationText(std::max(0.0, in.NowDays - in.Last->Days)));
    }

    // What the rate covers goes with it: a test younger than a day has no "24 h" to speak of.
    if (in.Summary && in.Summary->LastDay) {
        const FallRate& rate = *in.Summary->LastDay;
        t.Rate = FallRateText(rate) + QStringLiteral(" за ") +
                 (rate.SpanDays >= 1 - 1e-7 ? QStringLiteral("24 ч") : SpanText(rate.SpanDays));
    } else {
        t.Rate = Dash();
    }

    t.Projection = ProjectionText(in);
    t.Waiting = in.LinkAlive ? QString::number(in.RecordsHeld) : Unknown();
    return t;
}

void ShowTestPanel(const TestPanelLabels& labels, const TestPanelTexts& texts) {
    WriteText(labels.Elapsed, texts.Elapsed);
    WriteText(labels.Remaining, texts.Remaining);
    WriteText(labels.LastReading, texts.LastReading);
    WriteText(labels.Rate, texts.Rate);
    WriteText(labels.Projection, texts.Projection);
    WriteText(labels.Waiting, texts.Waiting);
}
