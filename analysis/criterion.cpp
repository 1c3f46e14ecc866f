#include "analysis/criterion.h"

#include "analysis/modelforms.h"
#include "platform/numtext.h"

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// What the instrument can hold and a test can last: beyond these a number is a typing slip.
constexpr double MaxRateMvPerDay = 100000;
constexpr double MaxVolts = 1000;
constexpr double MaxDays = 36500;
constexpr double DecisionHorizonSpans = HorizonSpans;
// The scatter of the file's millivolt: the least any reading has.
constexpr double FileVoltsRounding = 0.001 / 3.4641016151377544;

// A number without the zeros that carry nothing: "30", "2,5", "1,25".
QString Trimmed(double value, int digits) {
    QString text = FormatFixed(value, 15, digits);
    const QChar separator = DecimalSeparator();
    if (text.contains(separator)) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(separator)) text.chop(1);
    }
    return text;
}

double OneSidedT(double dof, double error) {
    using Policy = boost::math::policies::policy<
        boost::math::policies::domain_error<boost::math::policies::ignore_error>,
        boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
        boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;
    if (!(dof >= 1) || !(error > 0 && error < 0.5)) return NaN;
    const boost::math::students_t_distribution<double, Policy> t(dof);
    return boost::math::quantile(boost::math::complement(t, error));
}

bool JudgesVoltage(AcceptanceCriterion::Kind kind) {
    return kind == AcceptanceCriterion::Kind::VoltageAfter || kind == AcceptanceCriterion::Kind::EndNotBefore;
}

// The rate of fall of a form at s (volts a day, positive while falling) and its standard uncertainty,
// by central differences of the curve and of its gradient: every form has them in closed form, but
// one way for all keeps the forms' own code the only place that knows them.
struct RateAt {
    double Rate = NaN;
    double Uncertainty = NaN;
};
RateAt FormRate(FormKind kind, std::span<const double> values, std::span<const double> covariance, double s) {
    const double h = std::max(1e-6, 1e-4 * std::abs(s));
    // Forms with sqrt(s) or ln(1 + s/t0) are not defined before their origin: step forward there.
    const double lo = std::max(0.0, s - h);
    const double hi = lo + 2 * h;
    RateAt r;
    r.Rate = -(FormValue(kind, values, hi) - FormValue(kind, values, lo)) / (hi - lo);
    const std::size_t n = values.size();
    if (covariance.size() != n * n) return r;
    std::vector<double> up(n), down(n);
    FormGradient(kind, values, hi, up);
    FormGradient(kind, values, lo, down);
    double var = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            var += (up[i] - down[i]) * covariance[i * n + j] * (up[j] - down[j]);
    r.Uncertainty = var >= 0 ? std::sqrt(var) / (hi - lo) : NaN;
    return r;
}

// Every plausible form's bound on one side of the limit decides.
CriterionVerdict VerdictOf(const AcceptanceCriterion& c, double low, double high) {
    if (JudgesVoltage(c.Type)) {
        if (low > c.Volts) return CriterionVerdict::Meets;
        if (high < c.Volts) return CriterionVerdict::Fails;
    } else {
        if (high < c.RateMvPerDay) return CriterionVerdict::Meets;
        if (low > c.RateMvPerDay) return CriterionVerdict::Fails;
    }
    return CriterionVerdict::Undecided;
}

} // namespace

QString CriterionKey(AcceptanceCriterion::Kind kind) {
    switch (kind) {
    case AcceptanceCriterion::Kind::None:
        return QStringLiteral("none");
    case AcceptanceCriterion::Kind::RateAtMost:
        return QStringLiteral("rate_at_most");
    case AcceptanceCriterion::Kind::VoltageAfter:
        return QStringLiteral("voltage_after");
    case AcceptanceCriterion::Kind::EndNotBefore:
        return QStringLiteral("end_not_before");
    }
    return QStringLiteral("none");
}

std::optional<AcceptanceCriterion::Kind> CriterionKindOfKey(const QString& key) {
    for (AcceptanceCriterion::Kind kind :
         {AcceptanceCriterion::Kind::None, AcceptanceCriterion::Kind::RateAtMost,
          AcceptanceCriterion::Kind::VoltageAfter, AcceptanceCriterion::Kind::EndNotBefore})
        if (CriterionKey(kind) == key) return kind;
    return std::nullopt;
}

std::optional<QString> CriterionError(const AcceptanceCriterion& c) {
    if (!c.IsSet()) return std::nullopt;
    if (!(c.Days > 0) || !(c.Days <= MaxDays))
        return QStringLiteral("  Срок критерия должен быть больше 0 и не больше %1 сут!")
            .arg(Trimmed(MaxDays, 0));
    if (c.Type == AcceptanceCriterion::Kind::RateAtMost) {
        if (!(c.RateMvPerDay > 0) || !(c.RateMvPerDay <= MaxRateMvPerDay))
            return QStringLiteral(
                       "  Скорость снижения в критерии должна быть больше 0 и не больше %1 мВ/сут!")
                .arg(Trimmed(MaxRateMvPerDay, 0));
        return std::nullopt;
    }
    if (!(c.Volts > 0) || !(c.Volts <= MaxVolts))
        return QStringLiteral("  Напряжение в критерии должно быть больше 0 и не больше %1 В!")
            .arg(Trimmed(MaxVolts, 0));
    return std::nullopt;
}

QString CriterionText(const AcceptanceCriterion& c) {
    const QString days = Trimmed(c.Days, 3);
    switch (c.Type) {
    case AcceptanceCriterion::Kind::None:
        break;
    case AcceptanceCriterion::Kind::RateAtMost:
        return QStringLiteral("скорость снижения к %1 сут не более %2 мВ/сут")
            .arg(days, Trimmed(c.RateMvPerDay, 3));
    case AcceptanceCriterion::Kind::VoltageAfter:
        return QStringLiteral("напряжение через %1 сут не ниже %2 В").arg(days, FormatFixed(c.Volts, 15, 3));
    case AcceptanceCriterion::Kind::EndNotBefore:
        return QStringLiteral("напряжение %1 В не достигнуто до %2 сут")
            .arg(FormatFixed(c.Volts, 15, 3), days);
    }
    return QStringLiteral("нет критерия");
}

QString CriterionVerdictText(CriterionVerdict v) {
    switch (v) {
    case CriterionVerdict::Meets:
        return QStringLiteral("соответствует");
    case CriterionVerdict::Fails:
        return QStringLiteral("не соответствует");
    case CriterionVerdict::Undecided:
        break;
    }
    return QStringLiteral("ещё не решено");
}

QString CriterionVerdictKey(CriterionVerdict v) {
    switch (v) {
    case CriterionVerdict::Meets:
        return QStringLiteral("meets");
    case CriterionVerdict::Fails:
        return QStringLiteral("fails");
    case CriterionVerdict::Undecided:
        break;
    }
    return QStringLiteral("undecided");
}

std::optional<CriterionVerdict> CriterionVerdictOfKey(const QString& key) {
    for (CriterionVerdict v : {CriterionVerdict::Undecided, CriterionVerdict::Meets, CriterionVerdict::Fails})
        if (CriterionVerdictKey(v) == key) return v;
    return std::nullopt;
}

QString CriterionDaysText(double days) {
    if (!std::isfinite(days)) return QStringLiteral("?");
    return Trimmed(days, days >= 100 ? 0 : days >= 10 ? 1 : 2);
}

QString CriterionDecisionText(const CriterionDecision& d) {
    const QString verdict = CriterionVerdictText(d.Verdict);
    if (d.Decided())
        return QStringLiteral("%1: решено на %2 сут испытания, вероятность ошибочного решения не более %3 %")
            .arg(verdict, CriterionDaysText(d.DecidedDays), Trimmed(CriterionErrorRate * 100, 1));
    if (std::isfinite(d.EarliestDays))
        return QStringLiteral("%1; при нынешнем разбросе — не ранее %2 сут")
            .arg(verdict, CriterionDaysText(d.EarliestDays));
    if (std::isfinite(d.Estimate))
        return QStringLiteral("%1; при нынешнем разбросе — не ожидается").arg(verdict);
    return verdict;
}

QStringList CriterionReportLines(const AcceptanceCriterion& c, const CriterionDecision& d) {
    if (!c.IsSet()) return {};
    return {
        QStringLiteral("Критерий приёмки: %1 (вероятность ошибочного решения за всё испытание не более %2 %)")
            .arg(CriterionText(c), Trimmed(CriterionErrorRate * 100, 1)),
        QStringLiteral("Решение по критерию: ") + CriterionDecisionText(d)};
}

double CriterionLookDays(const AcceptanceCriterion& c, int look) {
    return c.Days * std::pow(CriterionLookRatio, CriterionFirstLook + look);
}

CriterionDecision JudgeCriterionOnce(std::span<const Reading> readings, const AcceptanceCriterion& c,
                                     double oneSidedError) {
    if (!c.IsSet() || readings.size() < MinProjectionReadings) return {};
    // The forms do not depend on the end voltage asked of the projection, but a projection whose last
    // reading is at or below it fits none: ask for one below every reading.
    double lowest = readings.front().Volts;
    for (const Reading& r : readings)
        lowest = std::min(lowest, r.Volts);
    const double volts = lowest - 1;
    const double first = readings.front().Days;
    const double last = readings.back().Days;
    CriterionDecision whole =
        JudgeCriterionOn(ProjectEndVoltage(readings, volts), first, last, c, oneSidedError);
    if (whole.Departs || !std::isfinite(whole.Estimate)) return whole;
    // A form that holds only nearly (a second process, a settling it does not follow) tells another
    // value from the later readings alone: as the projection's interval does, the decision takes in
    // every plausible form fitted to them too.
    const std::size_t start = FitWindowStart(readings);
    if (start == 0 || readings.size() - start < MinProjectionReadings) return whole;
    const std::span<const Reading> later = readings.subspan(start);
    const CriterionDecision half =
        JudgeCriterionOn(ProjectEndVoltage(later, volts), first, last, c, oneSidedError);
    if (!std::isfinite(half.Estimate) || half.Departs) return whole;
    whole.Low = std::min(whole.Low, half.Low);
    whole.High = std::max(whole.High, half.High);
    whole.ReachLow = std::min(whole.ReachLow, half.ReachLow);
    whole.ReachHigh = std::max(whole.ReachHigh, half.ReachHigh);
    whole.Verdict = VerdictOf(c, whole.Low, whole.High);
    whole.DecidedDays = whole.Decided() ? last - first : NaN;
    return whole;
}

CriterionDecision JudgeCriterionOn(const Projection& p, double firstDays, double lastDays,
                                   const AcceptanceCriterion& c, double oneSidedError) {
    CriterionDecision d;
    if (!c.IsSet()) return d;
    d.Departs = p.Departs;
    if (p.Departs || p.Why == Projection::Reason::TooFewReadings || p.Models.empty()) return d;
    const double first = firstDays;
    const double last = lastDays;
    const double at = first + c.Days;
    // Past the horizon the curve is not extrapolated; the bound that still holds there is the one the
    // fall gives: neither the voltage nor its rate of fall is higher later than it is at the last reading.
    const bool beyond = at - last > DecisionHorizonSpans * p.ObservedSpanDays;
    const bool voltage = JudgesVoltage(c.Type);

    double low = Infinity, high = -Infinity, reachLow = Infinity, reachHigh = -Infinity;
    double estimate = 0, weights = 0;
    bool any = false;
    for (const Projection::ModelForm& m : p.Models) {
        const std::optional<FormKind> kind = FormNamed(m.Name);
        if (!kind || m.Values.size() != std::size_t(FormParameters(*kind))) continue;
        const auto valueAt = [&](double days) -> RateAt {
            const double s = days - m.Origin;
            if (voltage)
                return {FormValue(*kind, m.Values, s), FormStandardError(*kind, m.Values, m.Covariance, s)};
            const RateAt r = FormRate(*kind, m.Values, m.Covariance, s);
            return {r.Rate * 1000, r.Uncertainty * 1000};
        };
        const RateAt there = valueAt(at);
        if (m.Weight > 0 && std::isfinite(there.Rate)) {
            estimate += m.Weight * there.Rate;
            weights += m.Weight;
        }
        if (!m.Plausible) continue;
        any = true;
        const double t = OneSidedT(m.Dof, oneSidedError);
        const RateAt now = valueAt(last);
        if (!std::isfinite(there.Rate) || !std::isfinite(there.Uncertainty) || !std::isfinite(t)) {
            // A plausible form whose bound is unknown leaves the question open.
            low = reachLow = -Infinity;
            high = reachHigh = Infinity;
            continue;
        }
        reachLow = std::min(reachLow, there.Rate - t * there.Uncertainty);
        reachHigh = std::max(reachHigh, there.Rate + t * there.Uncertainty);
        double formLow = beyond ? -Infinity : there.Rate - t * there.Uncertainty;
        double formHigh = beyond ? Infinity : there.Rate + t * there.Uncertainty;
        // The later value is no higher than the present one, whatever the extrapolation says.
        if (at > last && std::isfinite(now.Rate) && std::isfinite(now.Uncertainty))
            formHigh = std::min(formHigh, now.Rate + t * now.Uncertainty);
        low = std::min(low, formLow);
        high = std::max(high, formHigh);
    }
    if (!any) return d;
    d.Estimate = weights > 0 ? estimate / weights : NaN;
    d.Low = low;
    d.High = high;
    d.ReachLow = reachLow;
    d.ReachHigh = reachHigh;
    d.Verdict = VerdictOf(c, low, high);
    if (d.Decided()) d.DecidedDays = last - first;
    return d;
}

double EarliestDecisionDays(std::span<const Reading> readings, const AcceptanceCriterion& c) {
    if (!c.IsSet() || readings.size() < MinProjectionReadings) return NaN;
    double lowest = readings.front().Volts;
    for (const Reading& r : readings)
        lowest = std::min(lowest, r.Volts);
    const Projection p = ProjectEndVoltage(readings, lowest - 1);
    if (p.Departs || p.Models.empty()) return NaN;
    // The readings to come: the forms' weighted curve, read as often as so far, with the scatter seen
    // (alternately above and below it, so that it is exactly that scatter and no trend).
    struct Form {
        FormKind Kind;
        const Projection::ModelForm* Model;
    };
    std::vector<Form> forms;
    double weights = 0;
    for (const Projection::ModelForm& m : p.Models) {
        const std::optional<FormKind> kind = FormNamed(m.Name);
        if (!kind || m.Values.size() != std::size_t(FormParameters(*kind)) || !(m.Weight > 0)) continue;
        forms.push_back({*kind, &m});
        weights += m.Weight;
    }
    if (forms.empty() || !(weights > 0)) return NaN;
    const auto curve = [&](double days) {
        double v = 0;
        for (const Form& f : forms)
            v += f.Model->Weight / weights * FormValue(f.Kind, f.Model->Values, days - f.Model->Origin);
        return v;
    };
    const double first = readings.front().Days;
    const double last = readings.back().Days;
    const double spacing = (last - first) / double(readings.size() - 1);
    const double scatter = std::max(p.NoiseVolts, FileVoltsRounding);
    if (!(spacing > 0)) return NaN;
    std::vector<Reading> extended(readings.begin(), readings.end());
    int sign = 1;
    for (int j = 0; j < CriterionLooks; ++j) {
        const double look = CriterionLookDays(c, j);
        if (first + look <= last) continue;
        // Past some 10^5 readings the projection averages the points in groups anyway.
        const double step = std::max(spacing, look / 100000);
        for (double t = extended.back().Days + step; t <= first + look + step / 2; t += step) {
            const double v = std::round((curve(t) + sign * scatter) * 1000) / 1000;
            sign = -sign;
            if (!std::isfinite(v)) return NaN;
            extended.push_back({t, v});
        }
        if (JudgeCriterionOnce(extended, c, CriterionLookError).Decided()) return look;
    }
    return NaN;
}

const CriterionDecision& CriterionTracker::Update(std::span<const Reading> readings) {
    const bool replaced =
        readings.size() < seen_ ||
        (seen_ > 0 && (readings.front().Days != first_.Days || readings.front().Volts != first_.Volts));
    if (replaced) {
        decision_ = {};
        seen_ = 0;
        nextLook_ = 0;
    }
    if (!criterion_.IsSet() || readings.empty()) {
        seen_ = readings.size();
        return decision_;
    }
    first_ = readings.front();
    // A look is taken at the first reading at or past its time, on the readings up to that one; looks
    // that fall between the same two readings are one.
    for (std::size_t i = std::max<std::size_t>(seen_, 1); i <= readings.size(); ++i) {
        if (decision_.Decided() || nextLook_ >= CriterionLooks) break;
        const double elapsed = readings[i - 1].Days - first_.Days;
        if (elapsed < CriterionLookDays(criterion_, nextLook_)) continue;
        while (nextLook_ < CriterionLooks && CriterionLookDays(criterion_, nextLook_) <= elapsed)
            ++nextLook_;
        const std::span<const Reading> prefix = readings.first(i);
        const CriterionDecision found = JudgeCriterionOnce(prefix, criterion_, CriterionLookError);
        ++judgements_;

        decision_ = found;
        decision_.LooksPassed = nextLook_;
    }
    seen_ = readings.size();
    return decision_;
}

CriterionDecision DecideCriterion(std::span<const Reading> readings, const AcceptanceCriterion& c) {
    CriterionTracker tracker(c);
    CriterionDecision d = tracker.Update(readings);
    if (!d.Decided()) d.EarliestDays = EarliestDecisionDays(readings, c);
    return d;
}
