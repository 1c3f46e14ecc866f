#include "summarytext.h"

#include "instrumenttime.h"
#include "numtext.h"

#include <QStringList>

#include <cmath>

namespace {

QString Volts(double volts) {
    return FormatFixed(volts, 10, 3) + QStringLiteral(" В");
}

QString Days(double days) {
    return FormatFixed(days, 15, 8) + QStringLiteral(" сут");
}

QString CalendarText(const QDateTime& when) {
    return when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// An instrument time with its calendar time where known.
QString Moment(double days, const CalendarOf& calendar) {
    const std::optional<QDateTime> when = calendar ? calendar(days) : std::nullopt;
    return when ? QStringLiteral("%1 (%2)").arg(Days(days), CalendarText(*when)) : Days(days);
}

QString Rate(const FallRate& rate) {
    QString text = FormatFixed(rate.VoltsPerDay * 1000, 10, 2) + QStringLiteral(" мВ/сут");
    if (rate.PercentPerDay)
        text += QStringLiteral(" (%1 %/сут)").arg(FormatFixed(*rate.PercentPerDay, 10, 3));
    return text;
}

QString StateText(const TestSummary& s) {
    switch (s.State) {
    case TestState::Running:
        return QStringLiteral("выполняется");
    case TestState::Finished:
        switch (s.Reason) {
        case FinishReason::EndVoltage:
            return QStringLiteral("завершено: напряжение снизилось до напряжения окончания");
        case FinishReason::EndTime:
            return QStringLiteral("завершено: истекло время испытания");
        case FinishReason::Unknown:
            break;
        }
        return QStringLiteral("завершено (причина по показаниям не видна)");
    case TestState::NotRunning:
        return QStringLiteral("не выполняется");
    case TestState::Unknown:
        break;
    }
    return QStringLiteral("неизвестно: прибор не был на связи");
}

QString ProjectionText(const TestSummary& s, const CalendarOf& forecast) {
    const Projection& p = s.ToEndVoltage;
    switch (p.Result) {
    case Projection::Outcome::AlreadyReached:
        return QStringLiteral("достигнуто (последнее показание не выше напряжения окончания)");
    case Projection::Outcome::NotReached:
        if (p.Fitted == Projection::Model::Exponential)
            return QStringLiteral("не будет достигнуто: напряжение стремится к %1").arg(Volts(p.Limit));
        return QStringLiteral("не будет достигнуто: напряжение не снижается");
    case Projection::Outcome::CannotProject:
        return QStringLiteral("не рассчитывается: показания не ложатся ни на одну кривую");
    case Projection::Outcome::Projected:
        break;
    }
    QString text = Moment(p.Days, forecast);
    if (std::isfinite(p.Uncertainty)) text += QStringLiteral(" ± %1").arg(DurationText(p.Uncertainty));
    text += QStringLiteral(", через %1 после последнего показания").arg(DurationText(p.Days - s.Last.Days));
    return text;
}

QString ModelText(const Projection& p) {
    const QString window =
        QStringLiteral("по %1 показаниям с %2").arg(p.WindowReadings).arg(Days(p.WindowStart));
    if (p.Fitted == Projection::Model::Exponential)
        return QStringLiteral("экспонента с пределом %1 ± %2, постоянная времени %3, %4")
            .arg(Volts(p.Limit), FormatFixed(p.LimitUncertainty, 10, 3), DurationText(p.TauDays), window);
    return QStringLiteral("прямая, %1 мВ/сут, %2").arg(FormatFixed(-p.SlopePerDay * 1000, 10, 2), window);
}

} // namespace

QString DurationText(double days) {
    if (!std::isfinite(days)) return QStringLiteral("?");
    const double seconds = std::abs(days) * SecondsPerDay;
    const qint64 minutes = qint64(std::llround(seconds / 60));
    if (seconds < 3600) {
        const qint64 whole = qint64(std::llround(seconds));
        return QStringLiteral("%1 мин %2 с").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
    }
    const qint64 d = minutes / 1440;
    const qint64 h = minutes / 60 % 24;
    const qint64 m = minutes % 60;
    const QString hm = QStringLiteral("%1 ч %2 мин")
                           .arg(h, d > 0 ? 2 : 1, 10, QLatin1Char('0'))
                           .arg(m, 2, 10, QLatin1Char('0'));
    return d > 0 ? QStringLiteral("%1 сут %2").arg(d).arg(hm) : hm;
}

QString TestSummaryText(const TestSummary& s, const CalendarOf& calendar, const CalendarOf& forecast,
                        const QString& clockNote) {
    // A moment that may lie ahead or behind: a reading's dating where one can have produced it.
    const CalendarOf anyMoment = [&](double days) {
        const std::optional<QDateTime> known = calendar ? calendar(days) : std::nullopt;
        return known || !forecast ? known : forecast(days);
    };
    QStringList lines;
    const auto add = [&lines](const QString& label, const QString& value) {
        lines << label + QStringLiteral(": ") + value;
    };
    add(QStringLiteral("Показаний"), QString::number(s.Count));
    if (s.UnreadableLines > 0)
        add(QStringLiteral("Строк без показаний (пропущены)"), QString::number(s.UnreadableLines));
    add(QStringLiteral("Испытание"), StateText(s));
    if (s.TooFew) {
        lines << QString()
              << QStringLiteral("  В списке меньше трёх показаний: скорость, прогноз и прочие "
                                "величины не рассчитываются.");
        if (s.EndVolts) add(QStringLiteral("Напряжение окончания (задание прибора)"), Volts(*s.EndVolts));
        if (!clockNote.isEmpty()) lines << QString() << clockNote;
        return lines.join(QLatin1Char('\n'));
    }
    add(QStringLiteral("Первое показание"),
        Moment(s.First.Days, calendar) + QStringLiteral(", ") + Volts(s.First.Volts));
    add(QStringLiteral("Последнее показание"),
        Moment(s.Last.Days, calendar) + QStringLiteral(", ") + Volts(s.Last.Volts));
    add(QStringLiteral("Длительность"), DurationText(s.DurationDays));
    QString drop = Volts(s.DropVolts);
    if (s.First.Volts > 0)
        drop +=
            QStringLiteral(" (%1 % от первого)").arg(FormatFixed(s.DropVolts / s.First.Volts * 100, 10, 2));
    add(QStringLiteral("Снижение напряжения"), drop);
    add(QStringLiteral("Средняя скорость снижения за всё испытание"),
        s.WholeTest ? Rate(*s.WholeTest) : QStringLiteral("—"));
    add(QStringLiteral("Средняя скорость снижения за последние 24 ч"),
        s.LastDay ? Rate(*s.LastDay) : QStringLiteral("— (испытание короче суток)"));
    lines << QString();
    if (!s.EndVolts) {
        lines << QStringLiteral(
            "Задание прибора неизвестно: прибор не был на связи, прогноз не рассчитывается.");
    } else {
        add(QStringLiteral("Напряжение окончания (задание прибора)"), Volts(*s.EndVolts));
        if (s.EndTimeDays)
            add(QStringLiteral("Окончание по времени (задание прибора)"), Moment(*s.EndTimeDays, anyMoment));
        add(QStringLiteral("Прогноз достижения напряжения окончания"), ProjectionText(s, anyMoment));
        if (s.ToEndVoltage.Fitted != Projection::Model::None)
            add(QStringLiteral("Модель прогноза"), ModelText(s.ToEndVoltage));
    }
    if (!clockNote.isEmpty()) lines << QString() << clockNote;
    return lines.join(QLatin1Char('\n'));
}

QString ClockNoteText(const InstrumentClock& clock) {
    const auto& spans = clock.Spans();
    if (spans.empty())
        return QStringLiteral(
            "Календарное время неизвестно: в этом сеансе программы прибор не был на связи.");
    const InstrumentClock::Span& last = spans.back();
    const auto local = [](qint64 ms) { return CalendarText(QDateTime::fromMSecsSinceEpoch(ms)); };
    QString text =
        QStringLiteral("Календарное время — по часам ПК: нулю часов прибора соответствует %1 "
                       "(по кадрам с %2 по %3).")
            .arg(local(qint64(std::llround(last.OffsetMs))), local(last.FirstPcMs), local(last.LastPcMs));
    if (spans.size() > 1)
        text += QStringLiteral(" Часы прибора перезапускались или переводились (участков хода: %1): каждое "
                               "показание датируется по участку, к которому относится его время.")
                    .arg(spans.size());
    return text;
}
