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

// The projected crossing when the end by time comes first: the test ends then, whatever the voltage.
// `crossingText` holds the crossing's moment as %1 where there is one.
QString EndTimeFirstText(const TestPanelInputs& in, std::optional<double> crossing,
                         const QString& crossingText) {
    const double endTime = *in.Summary->EndTimeDays;
    const bool relative = !AllDated(in, {endTime, crossing.value_or(endTime)});
    const QString at = Moment(endTime, in, relative);
    const QString end = relative ? QStringLiteral("через %1 после последнего показания").arg(at) : at;
    const QString when = crossing ? Moment(*crossing, in, relative) : QString();
    const QString voltage =
        crossing ? crossingText.arg(relative ? QStringLiteral("через ") + when : when) : crossingText;
    return QStringLiteral("по времени, %1; напряжение окончания %2").arg(end, voltage);
}

QString ProjectionText(const TestPanelInputs& in) {
    const TestSummary* s = in.Summary;
    if (!s || s->TooFew || !s->EndVolts || !in.Last) return Dash();
    const Projection& p = s->ToEndVoltage;
    // Past the end by time the crossing does not come within the test.
    const auto afterEndTime = [s](double days) { return s->EndTimeDays && days > *s->EndTimeDays; };
    QString text;
    const bool relative = !AllDated(in, {p.Days, p.LowDays, p.HighDays});
    const QString after =
        relative ? QStringLiteral("через %1 после последнего показания") : QStringLiteral("%1");
    switch (p.Result) {
    case Projection::Outcome::AlreadyReached:
        return QStringLiteral("напряжение окончания достигнуто");
    case Projection::Outcome::NotReached:
        if (s->EndTimeDays) return EndTimeFirstText(in, std::nullopt, QStringLiteral("не будет достигнуто"));
        return QStringLiteral("не будет достигнуто");
    case Projection::Outcome::CannotProject:
        return QStringLiteral("не рассчитывается: ") + ProjectionReasonText(p);
    case Projection::Outcome::MayNotBeReached:
        if (afterEndTime(p.LowDays)) {
            text = EndTimeFirstText(in, p.LowDays, QStringLiteral("не ранее %1"));
            break;
        }
        text = QStringLiteral("может быть не достигнуто; не ранее ") +
               after.arg(Moment(p.LowDays, in, relative));
        break;
    case Projection::Outcome::Projected:
        if (p.Due) {
            text = QStringLiteral("ожидается с ближайшими показаниями");
        } else if (afterEndTime(p.Days)) {
            text = EndTimeFirstText(in, p.Days, QStringLiteral("ожидается позже, %1"));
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

// How the test ended, as far as the summary tells of the test as it is now; Unknown while it runs.
FinishReason EndReason(const TestPanelInputs& in) {
    const TestSummary* s = in.Summary;
    if (!s || (s->State != TestState::Finished && s->State != TestState::NotRunning))
        return FinishReason::Unknown;
    return s->Reason;
}

// The test has ended: the instrument finished it, or no test runs and the summary tells how it ended.
bool Ended(const TestPanelInputs& in) {
    if (!in.First || !in.Last || in.TestRunning) return false;
    return in.TestFinished || EndReason(in) != FinishReason::Unknown;
}

// A moment gone by: its date and time where the instrument's clock is dated, else how long after the
// test's first reading it was.
QString PastMoment(double days, const TestPanelInputs& in) {
    if (in.Calendar)
        if (const std::optional<QDateTime> when = in.Calendar(days))
            return when->toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    return QStringLiteral("через %1 после начала").arg(PanelDurationText(days - in.First->Days));
}

void EndedTexts(const TestPanelInputs& in, TestPanelTexts& t) {
    const FinishReason reason = EndReason(in);
    const TestSummary* s = in.Summary;
    const double ended = reason != FinishReason::Unknown && s->EndedDays ? *s->EndedDays : in.Last->Days;
    t.Elapsed = PanelDurationText(ended - in.First->Days);
    t.Remaining = reason == FinishReason::Stopped ? QStringLiteral("испытание прекращено")
                                                  : QStringLiteral("испытание завершено");
    t.LastReading = VoltsText(in.Last->Volts) + QStringLiteral(", ") + PastMoment(in.Last->Days, in);
    t.ProjectionCaption = QStringLiteral("Окончание:");
    switch (reason) {
    case FinishReason::EndVoltage:
        t.Projection = QStringLiteral("по напряжению окончания%1, %2")
                           .arg(s->EndVolts ? QStringLiteral(" ") + VoltsText(*s->EndVolts) : QString(),
                                PastMoment(ended, in));
        break;
    case FinishReason::EndTime:
        t.Projection = QStringLiteral("по времени, %1").arg(PastMoment(ended, in));
        break;
    case FinishReason::Stopped:
        t.Projection =
            QStringLiteral("прекращено до окончания, после показания %1").arg(PastMoment(ended, in));
        break;
    case FinishReason::Unknown:
        t.Projection = in.RecordsHeld > 0 && in.LinkAlive
                           ? QStringLiteral("завершено прибором; последние показания ещё в приборе")
                           : QStringLiteral("завершено прибором; причина по показаниям не видна");
        break;
    }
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
    t.ProjectionCaption = QStringLiteral("Прогноз окончания:");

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
    if (Ended(in)) EndedTexts(in, t);
    if (in.Criterion && in.Criterion->IsSet() && in.Decision)
        t.Criterion = CriterionDecisionText(*in.Decision);
    return t;
}

void ShowTestPanel(const TestPanelLabels& labels, const TestPanelTexts& texts) {
    WriteText(labels.Elapsed, texts.Elapsed);
    WriteText(labels.Remaining, texts.Remaining);
    WriteText(labels.LastReading, texts.LastReading);
    WriteText(labels.Rate, texts.Rate);
    WriteText(labels.ProjectionCaption, texts.ProjectionCaption);
    WriteText(labels.Projection, texts.Projection);
    WriteText(labels.Waiting, texts.Waiting);
    if (labels.Criterion) {
        WriteText(labels.Criterion, texts.Criterion);
        const bool shown = !texts.Criterion.isEmpty();
        if (labels.Criterion->isVisibleTo(labels.Criterion->parentWidget()) != shown) {
            labels.Criterion->setVisible(shown);
            labels.CriterionCaption->setVisible(shown);
        }
    }
}
