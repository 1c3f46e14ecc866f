#include "analysis/summarytext.h"

#include "link/instrumenttime.h"
#include "platform/numtext.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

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

// An instrument time still to come, with how long after the last reading it is.
QString Ahead(double days, double lastDays, const CalendarOf& forecast) {
    return QStringLiteral("%1, через %2 после последнего показания")
        .arg(Moment(days, forecast), DurationText(days - lastDays));
}

QString LevelText() {
    return QStringLiteral("%1 %").arg(std::lround(ProjectionLevel * 100));
}

// The form of a curve in words, by its key.
QString FormText(const QString& name) {
    if (name == QLatin1String("line")) return QStringLiteral("прямая");
    if (name == QLatin1String("exponential")) return QStringLiteral("экспонента");
    if (name == QLatin1String("exp_leak")) return QStringLiteral("экспонента с утечкой");
    if (name == QLatin1String("log_leak")) return QStringLiteral("логарифмическая релаксация с утечкой");
    if (name == QLatin1String("diffusion")) return QStringLiteral("диффузия (√t) с перераспределением");
    return name;
}

// How far ahead the crossing lies, in spans of the readings fitted.
QString SpansText(double ratio) {
    return FormatFixed(ratio, 10, ratio < 10 ? 1 : 0);
}

QString HorizonText(const Projection& p) {
    return QStringLiteral("горизонт прогноза — %1 длительности наблюдения (%2)")
        .arg(FormatFixed(HorizonSpans, 10, 0), DurationText(HorizonSpans * p.ObservedSpanDays));
}

QString LimitInterval(const Projection& p) {
    if (!std::isfinite(p.LimitHigh)) return QString();
    if (!std::isfinite(p.LimitLow))
        return QStringLiteral(" (%1: не выше %2)").arg(LevelText(), Volts(p.LimitHigh));
    return QStringLiteral(" (%1: от %2 до %3)")
        .arg(LevelText(), FormatFixed(p.LimitLow, 10, 3), Volts(p.LimitHigh));
}

} // namespace

QString ProjectionReasonText(const Projection& p) {
    switch (p.Why) {
    case Projection::Reason::TooFewReadings:
        return QStringLiteral("для прогноза нужно не меньше %1 показаний").arg(MinProjectionReadings);
    case Projection::Reason::OneInstant:
        return QStringLiteral("показания сняты в один момент");
    case Projection::Reason::DepartsFromCurve:
        return QStringLiteral("показания не ложатся на одну кривую саморазряда (см. предупреждение)");
    case Projection::Reason::NoNumbers:
    case Projection::Reason::None:
        break;
    }
    return QStringLiteral("показания не ложатся ни на одну кривую");
}

namespace {

QString ProjectionText(const TestSummary& s, const CalendarOf& forecast) {
    const Projection& p = s.ToEndVoltage;
    const double last = s.Last.Days;
    switch (p.Result) {
    case Projection::Outcome::AlreadyReached:
        return QStringLiteral("достигнуто (последнее показание не выше напряжения окончания)");
    case Projection::Outcome::NotReached:
        if (p.BeyondHorizon)
            return QStringLiteral("не будет достигнуто до %1: ни одна из форм кривой, которым отвечают "
                                  "показания, не опускается до напряжения окончания раньше (%2); что будет "
                                  "дальше, по этим показаниям не сказать")
                .arg(Moment(p.HorizonDays, forecast), HorizonText(p));
        if (p.Fitted == Projection::Model::Exponential)
            return QStringLiteral("не будет достигнуто: напряжение стремится к %1%2")
                .arg(Volts(p.Limit), LimitInterval(p));
        return QStringLiteral("не будет достигнуто: напряжение не снижается");
    case Projection::Outcome::CannotProject:
        return QStringLiteral("не рассчитывается: ") + ProjectionReasonText(p);
    case Projection::Outcome::MayNotBeReached: {
        if (p.BeyondHorizon) {
            QString text = QStringLiteral("за горизонтом прогноза: только нижняя граница — не ранее %1")
                               .arg(Ahead(p.LowDays, last, forecast));
            if (std::isfinite(p.HorizonRatio))
                text += QStringLiteral("; по моделям — через %1 длительности наблюдения после последнего "
                                       "показания, дальше, чем можно судить по этим показаниям (%2)")
                            .arg(SpansText(p.HorizonRatio), HorizonText(p));
            return text;
        }
        QString text = QStringLiteral("может быть не достигнуто: показаниям отвечает и кривая, которая "
                                      "выходит на уровень не ниже напряжения окончания; если будет "
                                      "достигнуто, то не ранее %1")
                           .arg(Ahead(p.LowDays, last, forecast));
        if (std::isfinite(p.Days))
            text += QStringLiteral("; по модели прогноза — %1").arg(Moment(p.Days, forecast));
        return text;
    }
    case Projection::Outcome::Projected:
        break;
    }
    if (p.Due)
        return QStringLiteral("ожидается с ближайшими показаниями: кривая по показаниям уже ниже "
                              "напряжения окончания, последнее показание выше него в пределах разброса; "
                              "%1: не позднее %2")
            .arg(LevelText(), Moment(p.HighDays, forecast));
    QString text = QStringLiteral("%1; %2: от %3 до %4")
                       .arg(Ahead(p.Days, last, forecast), LevelText(), Moment(p.LowDays, forecast),
                            Moment(p.HighDays, forecast));
    if (p.HorizonRatio > 1)
        text +=
            QStringLiteral("; экстраполяция на %1 длительности наблюдения вперёд, интервал расширен на все "
                           "формы кривой, которым отвечают показания")
                .arg(SpansText(p.HorizonRatio));
    return text;
}

// When the test will actually end: the first reading at or below the end voltage.
QString FirstBelowText(const Projection& p, const CalendarOf& forecast) {
    if (!std::isfinite(p.FirstBelowLowDays)) return QString();
    const QString included = p.DailyCycle
                                 ? QStringLiteral("с учётом разброса показаний и суточного колебания "
                                                  "±%1 мВ")
                                       .arg(FormatFixed(p.DailyCycleVolts * 1000, 10, 1))
                                 : QStringLiteral("с учётом разброса показаний");
    if (!std::isfinite(p.FirstBelowHighDays) || !std::isfinite(p.FirstBelowDays))
        return QStringLiteral("не ранее %1 (%2)").arg(Moment(p.FirstBelowLowDays, forecast), included);
    return QStringLiteral("%1; %2: от %3 до %4 (%5)")
        .arg(Moment(p.FirstBelowDays, forecast), LevelText(), Moment(p.FirstBelowLowDays, forecast),
             Moment(p.FirstBelowHighDays, forecast), included);
}

// Which forms the readings support and how strongly: their AICc weights, the plausible ones named as
// those the interval takes in.
QString FormsText(const Projection& p) {
    if (p.Models.empty()) return QString();
    std::vector<const Projection::ModelForm*> forms;
    for (const Projection::ModelForm& m : p.Models)
        forms.push_back(&m);
    std::stable_sort(forms.begin(), forms.end(),
                     [](const auto* a, const auto* b) { return a->Weight > b->Weight; });
    QStringList weighed;
    QStringList plausible;
    for (const Projection::ModelForm* m : forms) {
        weighed << QStringLiteral("%1 %2").arg(FormText(m->Name), FormatFixed(m->Weight, 10, 2));
        if (m->Plausible) plausible << FormText(m->Name);
    }
    return QStringLiteral("веса по AICc: %1; прогноз и его интервал — по формам: %2")
        .arg(weighed.join(QStringLiteral(", ")), plausible.join(QStringLiteral(", ")));
}

QString WindowText(const Projection& p) {
    QString text = p.LaterHalf ? QStringLiteral("вторая половина") : QStringLiteral("все");
    text += p.RoseOnce ? QStringLiteral(" показаний после подъёма напряжения")
                       : (p.LaterHalf ? QStringLiteral(" испытания") : QStringLiteral(" показания"));
    if (p.LaterHalf)
        text += QStringLiteral(": одной кривой с показаниями до неё она не описывается (начальный участок, "
                               "второй процесс или скачок)");
    return text;
}

QString ModelText(const Projection& p) {
    QString window = QStringLiteral("по %1 показаниям с %2 (%3)")
                         .arg(p.WindowReadings)
                         .arg(Days(p.WindowStart), WindowText(p));
    if (p.ExcludedReadings > 0)
        window += QStringLiteral(", без %1 далёких от кривой").arg(p.ExcludedReadings);
    window += QStringLiteral(", разброс %1 мВ").arg(FormatFixed(p.NoiseVolts * 1000, 10, 1));
    if (p.DailyCycle)
        window +=
            QStringLiteral(", суточное колебание ±%1 мВ").arg(FormatFixed(p.DailyCycleVolts * 1000, 10, 1));
    if (p.SmallMisfit)
        window +=
            QStringLiteral("; отклонение от кривой %1 мВ (среднеквадратично) сдвигает прогноз меньше, чем на "
                           "половину его интервала: прогноз в силе")
                .arg(FormatFixed(p.Misfit.RmsVolts * 1000, 10, 2));
    switch (p.Fitted) {
    case Projection::Model::ExponentialLeak:
    case Projection::Model::LogLeak:
    case Projection::Model::Diffusion: {
        const QString name = p.Fitted == Projection::Model::ExponentialLeak ? QStringLiteral("exp_leak")
                             : p.Fitted == Projection::Model::LogLeak       ? QStringLiteral("log_leak")
                                                                            : QStringLiteral("diffusion");
        return QStringLiteral("%1, у последнего показания %2 мВ/сут, %3")
            .arg(FormText(name), FormatFixed(-p.SlopePerDay * 1000, 10, 2), window);
    }
    default:
        break;
    }
    if (p.Fitted == Projection::Model::Exponential)
        return QStringLiteral("экспонента с пределом %1%2, постоянная времени %3, %4")
            .arg(Volts(p.Limit), LimitInterval(p), DurationText(p.TauDays), window);
    return QStringLiteral("прямая, %1 мВ/сут: изгиба по показаниям не видно, интервал прогноза "
                          "включает изгибы, которых показания не исключают; %2")
        .arg(FormatFixed(-p.SlopePerDay * 1000, 10, 2), window);
}

} // namespace

QString ProjectionWarningText(const Projection& p) {
    QStringList parts;
    if (p.RoseOnce)
        parts << QStringLiteral(
                     "Напряжение поднялось на %1 мВ к %2: при саморазряде так не бывает "
                     "(объект заменён или подзаряжен?); прогноз — только по показаниям после этого.")
                     .arg(FormatFixed(p.StepUp.Volts * 1000, 10, 0), Days(p.StepUp.AtDays));
    if (p.Departs)
        parts << QStringLiteral(
                     "Показания отклоняются от одной кривой саморазряда: группы соседних "
                     "показаний отходят от неё на %1 мВ (среднеквадратично), больше, чем "
                     "позволяет их разброс (случайно — с вероятностью %2). Так бывает при "
                     "двух процессах саморазряда, скачке, дрейфе или ускоряющемся снижении; прогноз "
                     "ненадёжен.")
                     .arg(FormatFixed(p.Misfit.RmsVolts * 1000, 10, 1),
                          p.Misfit.PValue < 0.0001 ? QStringLiteral("меньше ") + FormatFixed(0.0001, 10, 4)
                                                   : FormatFixed(p.Misfit.PValue, 10, 4));
    if (p.LastReadingOff)
        parts << QStringLiteral("Последнее показание отклоняется от кривой остальных на %1 мВ: выброс или "
                                "начало изменения; прогноз — по остальным показаниям, следующие покажут, "
                                "что это было.")
                     .arg(FormatFixed(p.LastReadingOffVolts * 1000, 10, 1));
    return parts.join(QLatin1Char(' '));
}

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
        s.LastDay ? Rate(*s.LastDay) : QStringLiteral("— (за последние 24 ч меньше двух показаний)"));
    lines << QString();
    if (!s.TaskKnown) {
        lines << QStringLiteral(
            "Задание прибора неизвестно: прибор не был на связи, прогноз не рассчитывается.");
    } else {
        if (s.EndVolts) add(QStringLiteral("Напряжение окончания (задание прибора)"), Volts(*s.EndVolts));
        if (s.EndTimeDays)
            add(QStringLiteral("Окончание по времени (задание прибора)"), Moment(*s.EndTimeDays, anyMoment));
        if (!s.EndVolts) {
            lines << QStringLiteral("Напряжение окончания не задано: прогноз не рассчитывается.");
        } else {
            add(QStringLiteral("Прогноз достижения напряжения окончания"), ProjectionText(s, anyMoment));
            const QString first = FirstBelowText(s.ToEndVoltage, anyMoment);
            if (!first.isEmpty()) add(QStringLiteral("Первое показание не выше напряжения окончания"), first);
            if (s.ToEndVoltage.Fitted != Projection::Model::None) {
                add(QStringLiteral("Модель прогноза"), ModelText(s.ToEndVoltage));
                add(QStringLiteral("Формы кривой"), FormsText(s.ToEndVoltage));
            }
            const QString warning = ProjectionWarningText(s.ToEndVoltage);
            if (!warning.isEmpty()) add(QStringLiteral("Внимание"), warning);
        }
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
