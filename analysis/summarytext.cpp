/*
 * Writes the Russian text of a test summary: state, rates of fall, the projection to the end
 * voltage with its interval, and a note on the clock. TestSummaryText puts the lines together from
 * a TestSummary computed beforehand; the helpers fit nothing and derive only what the wording
 * needs, such as the coverage factor. The uncertainty of a figure decides its digits:
 * TimeUncertainty takes it from the projection's interval, and ProjectedMoment, DurationToDigits
 * and InstrumentDaysToDigits round to it. Calendar times come through callbacks that may be empty
 * or give no date, and then the instrument time stands alone. A helper with nothing to say returns
 * an empty string, which its caller tests or pastes in as it is.
 */
#include "analysis/summarytext.h"

#include "link/instrumenttime.h"
#include "platform/numtext.h"

#include <QStringList>

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

QString Volts(double volts) {
    return FormatFixed(volts, 10, 3) + QStringLiteral(" В");
}

// Eight decimals are what the file keeps of a time, so a reading's time is shown in full.
QString Days(double days) {
    return FormatFixed(days, 15, 8) + QStringLiteral(" сут");
}

QString CalendarText(const QDateTime& when) {
    return when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// An instrument time with its calendar time where known.
QString Moment(double days, const CalendarOf& calendar) {
    // Calling an empty std::function throws, so the callback is tested before it is used.
    const std::optional<QDateTime> when = calendar ? calendar(days) : std::nullopt;
    return when ? QStringLiteral("%1 (%2)").arg(Days(days), CalendarText(*when)) : Days(days);
}

// The least-squares rate with its uncertainty, as a percentage of the first reading a day where it is a
// figure, and what it rests on.
QString Rate(const FallRate& rate) {
    QString text = FallRateText(rate);
    // A text that starts with '<' is only a bound, and a percentage of it would suggest a figure
    // that is not there. Without a fitted slope there is nothing to convert either.
    const bool figure = !text.startsWith(u'<') && std::isfinite(rate.SlopeVoltsPerDay);
    if (figure && rate.PercentPerDay && rate.VoltsPerDay != 0) {
        // FallRate does not hold the first voltage, so the factor comes from its mean rate in both
        // units. At 0.002 V and 0.02 % a day it is 10, and a slope of 0.003 V a day becomes 0.03
        // %. The mean rate must not be 0 here, hence the test above.
        const double perVolt = *rate.PercentPerDay / rate.VoltsPerDay;
        text += QStringLiteral(" (%1 %/сут)")
                    .arg(UncertainValueText(rate.SlopeVoltsPerDay * perVolt,
                                            rate.SlopeUncertaintyPerDay * perVolt));
    }
    return text + QStringLiteral("; наклон прямой по %1 показаниям").arg(rate.Readings);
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
        // ReasonOf gives Stopped only to a test in the state NotRunning, so for a finished one it
        // shares the general wording with Unknown.
        case FinishReason::Unknown:
        case FinishReason::Stopped:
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

QString LevelText() {
    // lround rather than a cast, since a product that falls a hair short of a whole number would
    // lose a whole percent.
    return QStringLiteral("%1 %").arg(std::lround(ProjectionLevel * 100));
}

// How far ahead the crossing lies, in spans of the readings fitted.
QString SpansText(double ratio) {
    // One decimal below ten and none from there on: 3.27 spans read as 3.3, and 14.6 as 15.
    return FormatFixed(ratio, 10, ratio < 10 ? 1 : 0);
}

// How many times faster than the present fall a lower bound past the horizon allows for.
QString SpeedUpText() {
    // Ties the word below to the constant: another value of FallSpeedUp stops the build until the
    // wording is changed with it.
    static_assert(FallSpeedUp == 2, "the text says twice");
    return QStringLiteral("вдвое");
}

QString HorizonText(const Projection& p) {
    // The horizon is given twice, as a multiple of the observed span and as the time this makes:
    // with a factor of 3, two days of readings would give six days.
    return QStringLiteral("горизонт прогноза — %1 длительности наблюдения (%2)")
        .arg(FormatFixed(HorizonSpans, 10, 0), DurationText(HorizonSpans * p.ObservedSpanDays));
}

QString LimitInterval(const Projection& p) {
    // Without an upper end nothing is returned, so callers can paste the result straight after the
    // limit. With an upper end alone the wording changes to "не выше".
    if (!std::isfinite(p.LimitHigh)) return QString();
    if (!std::isfinite(p.LimitLow))
        return QStringLiteral(" (%1: не выше %2)").arg(LevelText(), Volts(p.LimitHigh));
    return QStringLiteral(" (%1: от %2 до %3)")
        .arg(LevelText(), FormatFixed(p.LimitLow, 10, 3), Volts(p.LimitHigh));
}

// Decimals that show `uncertainty` to `significant` digits; within [0, 8].
int DecimalsFor(double uncertainty, int significant) {
    // An unknown uncertainty keeps all eight decimals of the file rather than hiding digits.
    if (!(uncertainty > 0) || !std::isfinite(uncertainty)) return 8;
    // For 0.03 and one digit the logarithm floors to -2, which gives 1 - 1 + 2 = 2 decimals. For
    // 250 the result is -2, raised to 0.
    return std::clamp(significant - 1 - int(std::floor(std::log10(uncertainty))), 0, 8);
}

// The coverage factor of the projection's interval: Student's t for the fit's residual degrees of
// freedom, as the interval was drawn.
double CoverageFactor(const Projection& p) {
    // Used when no form brings its own degrees of freedom: 20 readings in the window with 2
    // excluded give 20 - 2 - 3 = 15. The floor of 1 keeps a short window from reaching zero or
    // less.
    double dof = std::max<double>(1, double(p.WindowReadings - p.ExcludedReadings) - 3);
    // With the forms weighed, the leading form's own degrees of freedom drew its interval.
    const auto leading = std::max_element(p.Models.begin(), p.Models.end(),
                                          [](const auto& a, const auto& b) { return a.Weight < b.Weight; });
    // max_element returns end() for an empty list, so that is tested before the dereference. A
    // leading form with fewer than 1 degree of freedom leaves the count from the readings in
    // place.
    if (leading != p.Models.end() && leading->Dof >= 1) dof = leading->Dof;
    using Policy = boost::math::policies::policy<
        boost::math::policies::domain_error<boost::math::policies::ignore_error>>;
    const boost::math::students_t_distribution<double, Policy> t(dof);
    // The level is split over two tails: at 0.95 the complement asks for the point with 0.025
    // above it. This must match how the interval was drawn, or the standard uncertainty derived
    // from it is off.
    return boost::math::quantile(boost::math::complement(t, (1 - ProjectionLevel) / 2));
}

// The standard uncertainty a projected time is known to: the nearer reach of its interval over the
// coverage factor (the farther where the nearer is none, as at the last reading).
double TimeUncertainty(const Projection& p) {
    const double below = p.Days - p.LowDays;
    const double above = p.HighDays - p.Days;
    double reach = std::min(below, above);
    // Reached when the nearer side is zero, negative or not a number. If the interval starts at
    // the estimate and ends 3 days after it, the reach becomes 3; without a finite upper end only
    // the lower side is left.
    if (!(reach > 0) || !std::isfinite(reach)) reach = std::isfinite(above) ? std::max(below, above) : below;
    // NaN means that no side can be used. DecimalsFor and DurationToDigits then fall back to their
    // finest form.
    if (!(reach > 0) || !std::isfinite(reach)) return std::numeric_limits<double>::quiet_NaN();
    // An estimate of day 10 with an interval from 8 to 15 has a nearer reach of 2; a coverage
    // factor of 2 makes the uncertainty 1 day.
    return reach / CoverageFactor(p);
}

} // namespace

QString UncertainValueText(double value, double uncertainty) {
    if (!std::isfinite(value)) return QStringLiteral("?");
    // Without an uncertainty the value stands alone with three decimals and no "±" part.
    if (!(uncertainty > 0) || !std::isfinite(uncertainty)) return FormatFixed(value, 15, 3);
    const int exponent = int(std::floor(std::log10(uncertainty)));
    // The uncertainty is scaled to three figures before the digits are chosen, by the same rule as
    // in FallRateBound. 0.0234 becomes 234, below 355, and keeps two digits, so the last place is
    // 10^-3 and it reads 0.023. 0.47 becomes 470 and keeps one digit, so it reads 0.5.
    const int significant = uncertainty / std::pow(10.0, exponent - 2) < 355 ? 2 : 1;
    const int place = exponent - significant + 1; // the last digit shown: 10^place
    if (place <= 0) {
        const int decimals = std::min(-place, 8);
        return QStringLiteral("%1 ± %2").arg(FormatFixed(value, 15, decimals),
                                             FormatFixed(uncertainty, 15, decimals));
    }
    // Tens and more: the places below are not figures either.
    const double unit = std::pow(10.0, place);
    return QStringLiteral("%1 ± %2").arg(FormatFixed(std::round(value / unit) * unit, 15, 0),
                                         FormatFixed(std::round(uncertainty / unit) * unit, 15, 0));
}

QString FallRateText(double voltsPerDay, double uncertaintyPerDay) {
    if (!std::isfinite(voltsPerDay)) return QStringLiteral("—");
    const double rate = voltsPerDay * 1000;
    const double u = uncertaintyPerDay * 1000;
    // A bound comes back only while the rate lies within twice its uncertainty of zero. A rate of
    // 0.1 mV a day with 0.165 gives 0.1 + 0.33 = 0.43, rounded up to 0.5, and the sign of the rate
    // is no longer shown.
    if (const std::optional<double> bound = FallRateBound(voltsPerDay, uncertaintyPerDay)) {
        const double shown = *bound * 1000;
        // As many decimals as the bound's last digit: 0.4, 110.
        const int decimals = std::clamp(2 - int(std::floor(std::log10(shown))), 0, 3);
        QString text = FormatFixed(shown, 15, decimals);
        // Only zeros behind a separator may go: "0.500" becomes "0.5", but "110" has no separator
        // and must keep its zero. For "20.0" the loop stops at the separator, which the last step
        // removes.
        if (text.contains(DecimalSeparator())) {
            while (text.endsWith(u'0'))
                text.chop(1);
            if (text.endsWith(DecimalSeparator())) text.chop(1);
        }
        return QStringLiteral("< %1 мВ/сут").arg(text);
    }
    return UncertainValueText(rate, u) + QStringLiteral(" мВ/сут");
}

QString FallRateText(const FallRate& rate) {
    // A span without a fitted line falls back to its mean rate. Passing 0 as the uncertainty rules
    // out both the bound and the "±" part.
    if (!std::isfinite(rate.SlopeVoltsPerDay)) return FallRateText(rate.VoltsPerDay, 0);
    return FallRateText(rate.SlopeVoltsPerDay, rate.SlopeUncertaintyPerDay);
}

QString LastDaySpanText(const FallRate& rate) {
    // Readings a day apart may show a hair less than a day in the file's eight decimals.
    if (rate.SpanDays >= 1 - 1e-7) return QStringLiteral("за последние 24 ч");
    return QStringLiteral("за ") + SpanText(rate.SpanDays);
}

QString SpanText(double days) {
    if (!std::isfinite(days)) return QStringLiteral("?");
    const double seconds = std::abs(days) * SecondsPerDay;
    // The limit is 59.5 rather than 60 because 59.6 would round to "60 с"; it goes on to the
    // minutes and reads "1 мин".
    if (seconds < 59.5) return QStringLiteral("%1 с").arg(std::llround(seconds));
    // Rounding to whole minutes comes before the split, so a carry reaches the larger units:
    // 0.99999 days make 1440 minutes and read "1 сут". Rounding the minutes last could leave 60 of
    // them.
    const qint64 minutes = qint64(std::llround(seconds / 60));
    if (minutes < 60) return QStringLiteral("%1 мин").arg(minutes);
    const qint64 d = minutes / 1440;
    const qint64 h = minutes / 60 % 24;
    const qint64 m = minutes % 60;
    QStringList parts;
    if (d > 0) parts << QStringLiteral("%1 сут").arg(d);
    // Zero parts are left out, except for the hours between days and minutes: a day and five
    // minutes read "1 сут 0 ч 05 мин".
    if (h > 0 || (d > 0 && m > 0)) parts << QStringLiteral("%1 ч").arg(h);
    if (m > 0) parts << QStringLiteral("%1 мин").arg(m, 2, 10, QLatin1Char('0'));
    return parts.join(QLatin1Char(' '));
}

QString DurationToDigits(double days, double uncertaintyDays) {
    if (!std::isfinite(days)) return QStringLiteral("?");
    // From half a day of uncertainty whole days are shown, and from half an hour (1/48 day) whole
    // hours. A NaN uncertainty fails both comparisons and ends at DurationText, with its minutes
    // or seconds.
    if (uncertaintyDays >= 0.5) return QStringLiteral("%1 сут").arg(std::llround(std::abs(days)));
    if (uncertaintyDays >= 1.0 / 48) {
        // Hours are rounded as a total and split afterwards: 2.3 days are 55.2 hours, so "2 сут 7
        // ч", and 1.99 days become 48 hours, so "2 сут 0 ч" with no 24 left in the hours.
        const qint64 hours = std::llround(std::abs(days) * 24);
        if (hours < 24) return QStringLiteral("%1 ч").arg(hours);
        return QStringLiteral("%1 сут %2 ч").arg(hours / 24).arg(hours % 24);
    }
    return DurationText(days);
}

QString InstrumentDaysToDigits(double days, double uncertaintyDays) {
    // One digit of the uncertainty sets the last place: day 123.4567 known to 0.03 is shown with
    // two decimals, as 123.46.
    return FormatFixed(days, 15, DecimalsFor(uncertaintyDays, 1)) + QStringLiteral(" сут");
}

ProjectionUncertainty ProjectionUncertaintyOf(const Projection& p) {
    ProjectionUncertainty u;
    // UncertaintyStatementText starts with the same test, so the figures and the sentence exist
    // for the same projections. In the other cases the struct goes back as it was constructed.
    // PlusDays is infinite when the interval has no upper end.
    if (p.Result != Projection::Outcome::Projected || p.Due || !std::isfinite(p.Days)) return u;
    u.Stated = true;
    u.CoverageFactor = CoverageFactor(p);
    u.MinusDays = p.Days - p.LowDays;
    u.PlusDays = p.HighDays - p.Days;
    u.StandardDays = TimeUncertainty(p);
    return u;
}

QString UncertaintyStatementText(const Projection& p, double lastDays) {
    if (p.Result != Projection::Outcome::Projected || p.Due || !std::isfinite(p.Days)) return QString();
    const double k = CoverageFactor(p);
    const double u = TimeUncertainty(p);
    // Both reaches get the decimals of the projected time, so the time, its interval and U all end
    // at the same place.
    const int decimals = DecimalsFor(u, 1);
    const auto reach = [&](double v) { return FormatFixed(v, 15, decimals); };
    QString text =
        QStringLiteral("t = %1 (через %2 после последнего показания); расширенная "
                       "неопределённость U = −%3 / %4 сут, коэффициент охвата k = %5 "
                       "(уровень доверия %6; интервал несимметричен: от %7 до %8)")
            .arg(InstrumentDaysToDigits(p.Days, u), DurationToDigits(p.Days - lastDays, u),
                 reach(p.Days - p.LowDays),
                 std::isfinite(p.HighDays) ? QStringLiteral("+") + reach(p.HighDays - p.Days)
                                           : QStringLiteral("без верхней границы"),
                 FormatFixed(k, 10, 2), LevelText(), InstrumentDaysToDigits(p.LowDays, u),
                 std::isfinite(p.HighDays) ? InstrumentDaysToDigits(p.HighDays, u) : QStringLiteral("∞"));
    text += QStringLiteral(". Учтены: разброс показаний около кривой (%1 мВ, не меньше округления файла до "
                           "1 мВ), неопределённость параметров кривой")
                .arg(FormatFixed(p.NoiseVolts * 1000, 10, 1));
    const QString forms = ModelFormsText(p);
    // ModelFormsText is empty when the projection carries no weighed forms; the sentence then
    // speaks of the family of curves instead.
    text += forms.isEmpty()
                ? QStringLiteral(", все кривые семейства от прямой до экспоненты, которых показания "
                                 "не исключают")
                : QStringLiteral(", различие между формами спада (%1; веса по AICc)").arg(forms);
    text += QStringLiteral(". Не учтены: погрешность прибора (коэффициенты шкалы), изменение поведения "
                           "объекта после последнего показания, формы спада, кроме названных");
    if (std::isfinite(p.HorizonRatio))
        text += QStringLiteral(". Горизонт: прогноз на %1 длительности окна наблюдения (%2) вперёд; дальше "
                               "%3 длительностей даётся только нижняя граница")
                    .arg(FormatFixed(p.HorizonRatio, 10, p.HorizonRatio < 1 ? 2 : 1),
                         SpanText(p.ObservedSpanDays), FormatFixed(HorizonSpans, 10, 0));
    return text + QStringLiteral("; время — по часам прибора.");
}

QString ModelFormText(const QString& name) {
    // The keys have to equal the names carried by Projection::ModelForm and the literals in
    // ModelText.
    static const std::pair<const char16_t*, const char16_t*> names[] = {
        {u"line", u"прямая"},
        {u"exponential", u"экспонента"},
        {u"exp_leak", u"экспонента с утечкой"},
        {u"log_leak", u"логарифмическая релаксация с утечкой"},
        {u"diffusion", u"диффузия (√t) с перераспределением"},
    };
    for (const auto& [key, text] : names)
        if (name == QStringView(key)) return QString::fromUtf16(text);
    // A name without a row in the table is shown as it is, so a new form still appears in the text
    // under its key.
    return name;
}

QString ModelFormsText(const Projection& p) {
    // Pointers are sorted because p is const and its order matters elsewhere: CoverageFactor takes
    // the first of equally heavy forms. They stay valid as long as p is not changed.
    std::vector<const Projection::ModelForm*> forms;
    for (const Projection::ModelForm& m : p.Models)
        forms.push_back(&m);
    // The heaviest form comes first, and the stable sort leaves forms of equal weight in the order
    // of the list.
    std::stable_sort(forms.begin(), forms.end(),
                     [](const auto* a, const auto* b) { return a->Weight > b->Weight; });
    QStringList parts;
    // Each weight is rounded on its own, so the percentages need not add up to 100: three equal
    // weights read 33 % each.
    for (const Projection::ModelForm* m : forms)
        parts << QStringLiteral("%1 %2 %").arg(ModelFormText(m->Name), FormatFixed(m->Weight * 100, 10, 0));
    return parts.join(QStringLiteral(", "));
}

QString ProjectionReasonText(const Projection& p) {
    switch (p.Why) {
    case Projection::Reason::TooFewReadings:
        return QStringLiteral("для прогноза нужно не меньше %1 показаний").arg(MinProjectionReadings);
    case Projection::Reason::OneInstant:
        return QStringLiteral("показания сняты в один момент");
    case Projection::Reason::DepartsFromCurve:
        // Refers the reader to the warning that TestSummaryText adds further down, which
        // ProjectionWarningText writes when Departs is set.
        return QStringLiteral("показания не ложатся на одну кривую саморазряда (см. предупреждение)");
    case Projection::Reason::NoNumbers:
    case Projection::Reason::None:
        break;
    }
    return QStringLiteral("показания не ложатся ни на одну кривую");
}

namespace {

// A moment still to come, known to `u` days: the instrument time and the calendar time to those digits.
// The calendar's digits follow what `u` spans of the PC's clock: less than `u` for an instrument clock
// that runs faster than the PC's.
QString ProjectedMoment(double days, double u, const CalendarOf& calendar) {
    const QString instrument = InstrumentDaysToDigits(days, u);
    const std::optional<QDateTime> when = calendar ? calendar(days) : std::nullopt;
    if (!when) return instrument;
    // Dating days + u as well shows how long u lasts on the PC's clock. With an instrument clock
    // 60 times faster, u = 1 day is 24 minutes there, below 1/48 day, so the calendar time is
    // given to the minute although the instrument time is rounded to days. If the later moment has
    // no date, u itself is used.
    const std::optional<QDateTime> later = calendar(days + u);
    const double wallU = later ? std::abs(double(when->msecsTo(*later))) / 86'400'000.0 : u;
    const QDateTime local = when->toLocalTime();
    QString date;
    if (wallU >= 0.5)
        date = local.toString(QStringLiteral("dd.MM.yyyy"));
    else if (wallU >= 1.0 / 48)
        date = local.addSecs(1800).toString(QStringLiteral("dd.MM.yyyy, HH ч"));
    else
        date = local.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    return QStringLiteral("%1 (%2)").arg(instrument, date);
}

// An instrument time still to come, with how long after the last reading it is.
QString AheadToDigits(double days, double u, double lastDays, const CalendarOf& forecast) {
    return QStringLiteral("%1, через %2 после последнего показания")
        .arg(ProjectedMoment(days, u, forecast), DurationToDigits(days - lastDays, u));
}

QString ProjectionText(const TestSummary& s, const CalendarOf& forecast) {
    const Projection& p = s.ToEndVoltage;
    const double last = s.Last.Days;
    // Every outcome but Projected returns inside the switch. The text after it can therefore count
    // on a projected time.
    switch (p.Result) {
    case Projection::Outcome::AlreadyReached:
        return QStringLiteral("достигнуто (последнее показание не выше напряжения окончания)");
    case Projection::Outcome::NotReached:
        // Comes before the flat statements below, because beyond the horizon the text may only
        // speak for the time up to HorizonDays. One hour is passed as the uncertainty, which gives
        // the instrument time two decimals.
        if (p.BeyondHorizon)
            return QStringLiteral("не будет достигнуто до %1: ни одна из форм кривой, которым отвечают "
                                  "показания, не опускается до напряжения окончания раньше, и даже спад %2 "
                                  "быстрее нынешнего не дошёл бы до него (%3); что будет дальше, по этим "
                                  "показаниям не сказать")
                .arg(ProjectedMoment(p.HorizonDays, 1.0 / 24, forecast), SpeedUpText(), HorizonText(p));
        if (p.Fitted == Projection::Model::Exponential)
            return QStringLiteral("не будет достигнуто: напряжение стремится к %1%2")
                .arg(Volts(p.Limit), LimitInterval(p));
        return QStringLiteral("не будет достигнуто: напряжение не снижается");
    case Projection::Outcome::CannotProject:
        return QStringLiteral("не рассчитывается: ") + ProjectionReasonText(p);
    case Projection::Outcome::MayNotBeReached: {
        // Only a lower bound is known: it is told to the hour, the model's time to the day.
        if (p.BeyondHorizon) {
            QString text = QStringLiteral("за горизонтом прогноза: только нижняя граница — не ранее %1")
                               .arg(AheadToDigits(p.LowDays, 1.0 / 24, last, forecast));
            // An exact comparison of doubles, which holds only when the bound is the quickest time
            // itself. If either were computed anew, the remark on a faster fall could vanish.
            if (p.LowDays == p.QuickestDays)
                text += QStringLiteral(" (раньше — только если спад станет больше чем %1 быстрее нынешнего)")
                            .arg(SpeedUpText());
            if (std::isfinite(p.HorizonRatio))
                text += QStringLiteral("; по моделям — через %1 длительности наблюдения после последнего "
                                       "показания, дальше, чем можно судить по этим показаниям (%2)")
                            .arg(SpansText(p.HorizonRatio), HorizonText(p));
            return text;
        }
        QString text = QStringLiteral("может быть не достигнуто: показаниям отвечает и кривая, которая "
                                      "выходит на уровень не ниже напряжения окончания; если будет "
                                      "достигнуто, то не ранее %1")
                           .arg(AheadToDigits(p.LowDays, 1.0 / 24, last, forecast));
        // The model's time is optional here and is given with an uncertainty of one day, coarser
        // than the hour used for the bound, which is the firmer statement.
        if (std::isfinite(p.Days))
            text += QStringLiteral("; по модели прогноза — %1").arg(ProjectedMoment(p.Days, 1, forecast));
        return text;
    }
    case Projection::Outcome::Projected:
        break;
    }
    const double u = TimeUncertainty(p);
    // The fitted curve is already below the end voltage, so there is no time ahead to state and
    // only the upper end of the interval is named.
    if (p.Due)
        return QStringLiteral("ожидается с ближайшими показаниями: кривая по показаниям уже ниже "
                              "напряжения окончания, последнее показание выше него в пределах разброса; "
                              "%1: не позднее %2")
            .arg(LevelText(), ProjectedMoment(p.HighDays, u, forecast));
    QString text =
        QStringLiteral("%1; %2: от %3 до %4")
            .arg(AheadToDigits(p.Days, u, last, forecast), LevelText(),
                 ProjectedMoment(p.LowDays, u, forecast), ProjectedMoment(p.HighDays, u, forecast));
    // Above 1 the crossing lies further past the last reading than the readings themselves reach.
    if (p.HorizonRatio > 1)
        text +=
            QStringLiteral("; экстраполяция на %1 длительности наблюдения вперёд, интервал расширен на все "
                           "формы кривой, которым отвечают показания")
                .arg(SpansText(p.HorizonRatio));
    return text;
}

// When the test will actually end: the first reading at or below the end voltage, to the digits its
// interval supports (a quarter of its width stands for the standard uncertainty).
QString FirstBelowText(const Projection& p, const CalendarOf& forecast) {
    if (!std::isfinite(p.FirstBelowLowDays)) return QString();
    const QString included = p.DailyCycle
                                 ? QStringLiteral("с учётом разброса показаний и суточного колебания "
                                                  "±%1 мВ")
                                       .arg(FormatFixed(p.DailyCycleVolts * 1000, 10, 1))
                                 : QStringLiteral("с учётом разброса показаний");
    // With no finite upper end or no finite estimate only the lower bound is told, to the hour.
    if (!std::isfinite(p.FirstBelowHighDays) || !std::isfinite(p.FirstBelowDays))
        return QStringLiteral("не ранее %1 (%2)")
            .arg(ProjectedMoment(p.FirstBelowLowDays, 1.0 / 24, forecast), included);
    // An interval from day 40 to day 48 gives u = 2, so the instrument times are shown in whole
    // days.
    const double u = (p.FirstBelowHighDays - p.FirstBelowLowDays) / 4;
    return QStringLiteral("%1; %2: от %3 до %4 (%5)")
        .arg(ProjectedMoment(p.FirstBelowDays, u, forecast), LevelText(),
             ProjectedMoment(p.FirstBelowLowDays, u, forecast),
             ProjectedMoment(p.FirstBelowHighDays, u, forecast), included);
}

// Which forms the readings support and how strongly: their AICc weights, the plausible ones named as
// those the interval takes in.
QString FormsText(const Projection& p) {
    if (p.Models.empty()) return QString();
    QStringList plausible;
    // The weights in the text cover all forms, but only the plausible ones are named as the base
    // of the interval, so a form can have a weight and still be absent from the second list.
    for (const Projection::ModelForm& m : p.Models)
        if (m.Plausible) plausible << ModelFormText(m.Name);
    return QStringLiteral("веса по AICc: %1; прогноз и его интервал — по формам: %2")
        .arg(ModelFormsText(p), plausible.join(QStringLiteral(", ")));
}

QString WindowText(const Projection& p) {
    // The text is put together from two flags that can be set at once, which reads "вторая
    // половина показаний после подъёма напряжения". A change to one piece has to fit all four
    // combinations.
    QString text = p.LaterHalf ? QStringLiteral("вторая половина") : QStringLiteral("все");
    text += p.RoseOnce ? QStringLiteral(" показаний после подъёма напряжения")
                       : (p.LaterHalf ? QStringLiteral(" испытания") : QStringLiteral(" показания"));
    if (p.LaterHalf)
        text += QStringLiteral(": одной кривой с показаниями до неё она не описывается (начальный участок, "
                               "второй процесс или скачок)");
    return text;
}

QString ModelText(const Projection& p) {
    // The count goes in first through its own arg call, which fills the lowest marker, %1. The
    // call with two strings then fills %2 and %3, so the order of the calls matters.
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
        // The names are keys of the table in ModelFormText; a key that is not there would be
        // printed as it stands.
        const QString name = p.Fitted == Projection::Model::ExponentialLeak ? QStringLiteral("exp_leak")
                             : p.Fitted == Projection::Model::LogLeak       ? QStringLiteral("log_leak")
                                                                            : QStringLiteral("diffusion");
        // The slope is negative while the voltage falls, so it is turned round to read as a rate
        // of fall: -0.0021 V a day is shown as 2.10 mV a day.
        return QStringLiteral("%1, у последнего показания %2 мВ/сут, %3")
            .arg(ModelFormText(name), FormatFixed(-p.SlopePerDay * 1000, 10, 2), window);
    }
    default:
        break;
    }
    if (p.Fitted == Projection::Model::Exponential)
        return QStringLiteral("экспонента с пределом %1%2, постоянная времени %3, %4")
            .arg(Volts(p.Limit), LimitInterval(p), DurationText(p.TauDays), window);
    // What is left is described as a straight line. TestSummaryText calls this function only when
    // Fitted is not None, so a projection without a model does not end here.
    return QStringLiteral("прямая, %1 мВ/сут: изгиба по показаниям не видно, интервал прогноза "
                          "включает изгибы, которых показания не исключают; %2")
        .arg(FormatFixed(-p.SlopePerDay * 1000, 10, 2), window);
}

} // namespace

QString ProjectionWarningText(const Projection& p) {
    // The warnings do not exclude one another and are joined into one line. Without any the result
    // is empty, and TestSummaryText leaves its line out.
    QStringList parts;
    if (p.RoseOnce)
        parts << QStringLiteral(
                     "Напряжение поднялось на %1 мВ к %2: при саморазряде так не бывает "
                     "(объект заменён или подзаряжен?); прогноз — только по показаниям после этого.")
                     .arg(FormatFixed(p.StepUp.Volts * 1000, 10, 0), Days(p.StepUp.AtDays));
    // A probability of 0.00003 would print as 0.0000 with four decimals, so below 0.0001 the text
    // gives that limit with "меньше" instead.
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
    // Whole minutes are formed before days and hours are split off, so 23 hours and 59.6 minutes
    // carry over to "1 сут 00 ч 00 мин".
    const qint64 minutes = qint64(std::llround(seconds / 60));
    if (seconds < 3600) {
        const qint64 whole = qint64(std::llround(seconds));
        return QStringLiteral("%1 мин %2 с").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
    }
    const qint64 d = minutes / 1440;
    const qint64 h = minutes / 60 % 24;
    const qint64 m = minutes % 60;
    // Unlike SpanText this keeps zero parts. Hours take two digits only behind a day count: 1.5
    // days read "1 сут 12 ч 00 мин", and 0.0625 days "1 ч 30 мин".
    const QString hm = QStringLiteral("%1 ч %2 мин")
                           .arg(h, d > 0 ? 2 : 1, 10, QLatin1Char('0'))
                           .arg(m, 2, 10, QLatin1Char('0'));
    return d > 0 ? QStringLiteral("%1 сут %2").arg(d).arg(hm) : hm;
}

QString TestSummaryText(const TestSummary& s, const CalendarOf& calendar, const CalendarOf& forecast,
                        const QString& clockNote) {
    // A moment that may lie ahead or behind: a reading's dating where one can have produced it.
    const CalendarOf anyMoment = [&](double days) {
        // The forecast is asked only when the calendar has no date, so a moment already covered by
        // readings keeps their dating. With both callbacks empty the result is none. The lambda
        // holds references to the parameters and must not outlive this call.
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
    // Below three readings SummarizeTest leaves the drop, the rates and the projection at their
    // defaults. Returning here keeps those from being printed as results; the end voltage and the
    // clock note still appear.
    if (s.TooFew) {
        lines << QString()
              << QStringLiteral("  В списке меньше трёх показаний: скорость, прогноз и прочие "
                                "величины не рассчитываются.");
        if (s.EndVolts) add(QStringLiteral("Напряжение окончания (задание прибора)"), Volts(*s.EndVolts));
        if (!clockNote.isEmpty()) lines << QString() << clockNote;
        return lines.join(QLatin1Char('\n'));
    }
    // The first and last readings lie in the past and are dated by the calendar alone; anyMoment
    // is kept for times that may lie ahead.
    add(QStringLiteral("Первое показание"),
        Moment(s.First.Days, calendar) + QStringLiteral(", ") + Volts(s.First.Volts));
    add(QStringLiteral("Последнее показание"),
        Moment(s.Last.Days, calendar) + QStringLiteral(", ") + Volts(s.Last.Volts));
    add(QStringLiteral("Длительность"), DurationText(s.DurationDays));
    QString drop = Volts(s.DropVolts);
    // A share of the first reading has no meaning when that is zero or negative, and the test also
    // avoids dividing by zero.
    if (s.First.Volts > 0)
        drop +=
            QStringLiteral(" (%1 % от первого)").arg(FormatFixed(s.DropVolts / s.First.Volts * 100, 10, 2));
    add(QStringLiteral("Снижение напряжения"), drop);
    add(QStringLiteral("Скорость снижения за всё испытание"),
        s.WholeTest ? Rate(*s.WholeTest) : QStringLiteral("—"));
    if (s.LastDay)
        add(QStringLiteral("Скорость снижения ") + LastDaySpanText(*s.LastDay), Rate(*s.LastDay));
    else
        add(QStringLiteral("Скорость снижения за последние 24 ч"),
            QStringLiteral("— (за последние 24 ч меньше двух показаний)"));
    lines << QString();
    if (!s.TaskKnown) {
        lines << QStringLiteral(
            "Задание прибора неизвестно: прибор не был на связи, прогноз не рассчитывается.");
    } else {
        if (s.EndVolts) add(QStringLiteral("Напряжение окончания (задание прибора)"), Volts(*s.EndVolts));
        if (s.EndTimeDays)
            add(QStringLiteral("Окончание по времени (задание прибора)"), Moment(*s.EndTimeDays, anyMoment));
        // A known task may still lack an end voltage. SummarizeTest then does not project, and
        // ToEndVoltage holds only defaults that must not be put into words.
        if (!s.EndVolts) {
            lines << QStringLiteral("Напряжение окончания не задано: прогноз не рассчитывается.");
        } else {
            add(QStringLiteral("Прогноз достижения напряжения окончания"), ProjectionText(s, anyMoment));
            const QString statement = UncertaintyStatementText(s.ToEndVoltage, s.Last.Days);
            // The statement is empty for every outcome other than a projected time still ahead,
            // and its line is then left out.
            if (!statement.isEmpty()) add(QStringLiteral("Неопределённость прогноза"), statement);
            const QString first = FirstBelowText(s.ToEndVoltage, anyMoment);
            if (!first.isEmpty()) add(QStringLiteral("Первое показание не выше напряжения окончания"), first);
            // These three lines describe a fitted curve, so they need one. The slope is negated
            // again to count as a rate of fall, and FallRateText may still turn it into a bound.
            if (s.ToEndVoltage.Fitted != Projection::Model::None) {
                add(QStringLiteral("Модель прогноза"), ModelText(s.ToEndVoltage));
                add(QStringLiteral("Формы кривой"), FormsText(s.ToEndVoltage));
                add(QStringLiteral("Скорость снижения по модели у последнего показания"),
                    FallRateText(-s.ToEndVoltage.SlopePerDay, s.ToEndVoltage.SlopeUncertaintyPerDay));
            }
            const QString warning = ProjectionWarningText(s.ToEndVoltage);
            if (!warning.isEmpty()) add(QStringLiteral("Внимание"), warning);
        }
    }
    if (!clockNote.isEmpty()) lines << QString() << clockNote;
    return lines.join(QLatin1Char('\n'));
}

namespace {

// "в 60 раз быстрее", "в 2,5 раза медленнее": how the instrument's clock runs against the PC's.
QString RateText(double rate) {
    const bool faster = rate >= 1;
    // A slower clock is told by the inverse: a rate of 0.4 gives 2.5 times, "медленнее".
    const double times = faster ? rate : 1 / rate;
    const double whole = std::round(times);
    // Within half a percent of a whole number the whole number is shown: 60.2 differs by 0.2,
    // under the 0.301 allowed, and reads 60. For 2.5 the difference of 0.5 is far too large, and
    // one decimal stays.
    const bool integral = std::abs(times - whole) <= 0.005 * times;
    const QString figure = integral ? QString::number(qint64(whole)) : FormatFixed(times, 10, 1);
    const qint64 n = qint64(whole);
    // Russian takes "раза" after a fraction and after numbers ending in 2 to 4, except those
    // ending in 12 to 14: 3 and 22 take "раза", 13 and 60 take "раз".
    const bool few = !integral || (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14));
    return QStringLiteral("в %1 %2 %3")
        .arg(figure, few ? QStringLiteral("раза") : QStringLiteral("раз"),
             faster ? QStringLiteral("быстрее") : QStringLiteral("медленнее"));
}

} // namespace

QString ClockNoteText(const InstrumentClock& clock) {
    const auto& spans = clock.Spans();
    if (spans.empty())
        return QStringLiteral(
            "Календарное время неизвестно: в этом сеансе программы прибор не был на связи.");
    // The wording follows the latest span; earlier ones are only counted in the last sentence.
    const InstrumentClock::Span& last = spans.back();
    const auto local = [](qint64 ms) { return CalendarText(QDateTime::fromMSecsSinceEpoch(ms)); };
    QString text;
    // Until the rate is known there is no offset to quote, so the note gives only the time since
    // which the clock has been measured.
    if (!last.RateKnown) {
        text = QStringLiteral("Календарное время — по часам ПК: ход часов прибора измеряется с %1; "
                              "показания, снятые после этого, получат дату через несколько секунд.")
                   .arg(local(last.FirstPcMs));
    } else {
        text =
            QStringLiteral("Календарное время — по часам ПК: нулю часов прибора соответствует %1 "
                           "(по кадрам с %2 по %3).")
                .arg(local(qint64(std::llround(last.OffsetMs))), local(last.FirstPcMs), local(last.LastPcMs));
        // A rate of exactly 1 needs no sentence, as instrument durations and PC durations are then
        // the same.
        if (last.Rate != 1)
            text += QStringLiteral(" Часы прибора шли %1 часов ПК: показание датируется временем ПК, "
                                   "когда его сняли, а длительности считаются по часам прибора.")
                        .arg(RateText(last.Rate));
    }
    if (spans.size() > 1)
        text += QStringLiteral(" Часы прибора перезапускались или переводились (участков хода: %1): каждое "
                               "показание датируется по участку, к которому относится его время.")
                    .arg(spans.size());
    return text;
}
