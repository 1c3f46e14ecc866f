#pragma once

#include "analysis/projection.h"
#include "analysis/readings.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

// The laboratory's acceptance criterion of a test, judged at a day of the test (Days, counted from its
// first reading):
//   RateAtMost    the rate of fall at that day is at most RateMvPerDay
//   VoltageAfter  the voltage at that day is at least Volts
//   EndNotBefore  the end voltage Volts is not reached before that day
// The curve a self-discharge follows only falls, and ever more slowly, so the last two ask the same of
// the curve: its value at that day above the voltage.
struct AcceptanceCriterion {
    enum class Kind { None, RateAtMost, VoltageAfter, EndNotBefore };
    Kind Type = Kind::None;
    double RateMvPerDay = 0;
    double Volts = 0;
    double Days = 0;
    // The operator chose, for this test, that the station ends it once the criterion is decided.
    bool StopWhenDecided = false;

    bool IsSet() const { return Type != Kind::None; }
    bool operator==(const AcceptanceCriterion&) const = default;
};

// Stable keys, for files and JSON: "none", "rate_at_most", "voltage_after", "end_not_before".
QString CriterionKey(AcceptanceCriterion::Kind kind);
std::optional<AcceptanceCriterion::Kind> CriterionKindOfKey(const QString& key);
// What is wrong with the numbers, as the operator is told it; none for a criterion that can be judged
// (and for "нет критерия").
std::optional<QString> CriterionError(const AcceptanceCriterion& c);
// "скорость снижения к 30 сут не более 2 мВ/сут", "напряжение через 30 сут не ниже 1,250 В",
// "напряжение 1,200 В не достигнуто до 30 сут", "нет критерия"; numbers in the operator's locale.
QString CriterionText(const AcceptanceCriterion& c);

enum class CriterionVerdict { Undecided, Meets, Fails };
// "соответствует", "не соответствует", "ещё не решено"; and the JSON keys "meets", "fails", "undecided".
QString CriterionVerdictText(CriterionVerdict v);
QString CriterionVerdictKey(CriterionVerdict v);
std::optional<CriterionVerdict> CriterionVerdictOfKey(const QString& key);

// The chance of a wrong decision over the whole test, however often it is asked.
inline constexpr double CriterionErrorRate = 0.05;
// The looks at which the decision may be taken: the test's time since its first reading at
// Days * LookRatio^j, j = FirstLook .. LastLook (a sixteenth of the day judged up to four times it).
// The error rate is spent on them in equal shares.
inline constexpr double CriterionLookRatio = 1.4142135623730951;
inline constexpr int CriterionFirstLook = -8;
inline constexpr int CriterionLastLook = 4;
inline constexpr int CriterionLooks = CriterionLastLook - CriterionFirstLook + 1;
inline constexpr double CriterionLookError = CriterionErrorRate / CriterionLooks;
// The test's time of look j (0-based), days since its first reading.
double CriterionLookDays(const AcceptanceCriterion& c, int look);

struct CriterionDecision {
    CriterionVerdict Verdict = CriterionVerdict::Undecided;
    // Days since the first reading of the reading at which it was decided; NaN while undecided.
    double DecidedDays = std::numeric_limits<double>::quiet_NaN();
    // While undecided: the earliest look, in days since the first reading, at which the readings could
    // decide it (EarliestDecisionDays); NaN when no look ahead could or nothing is known yet.
    double EarliestDays = std::numeric_limits<double>::quiet_NaN();
    // The looks passed, and what the last one that could judge found: the quantity (mV a day, or volts)
    // as the plausible forms tell it and its bounds at that look's level.
    int LooksPassed = 0;
    double Estimate = std::numeric_limits<double>::quiet_NaN();
    double Low = std::numeric_limits<double>::quiet_NaN();
    double High = std::numeric_limits<double>::quiet_NaN();
    // The same bounds at the day judged however far ahead it lies (what the earliest day is told from;
    // they decide nothing past the horizon).
    double ReachLow = std::numeric_limits<double>::quiet_NaN();
    double ReachHigh = std::numeric_limits<double>::quiet_NaN();
    // The readings at that look departed from every form: nothing can be decided on them.
    bool Departs = false;

    bool Decided() const { return Verdict != CriterionVerdict::Undecided; }
};

// What one look at these readings (all of them, the last being the look's) finds at the given one-sided
// error: each plausible form's bound on the criterion's quantity, fitted to all of them and to their
// later half, and the decision when all lie on one side of the limit.
CriterionDecision JudgeCriterionOnce(std::span<const Reading> readings, const AcceptanceCriterion& c,
                                     double oneSidedError);
// The same from a projection already made of readings from the test's first (instrument days) to its
// last; the projection may rest on the later ones alone.
CriterionDecision JudgeCriterionOn(const Projection& p, double firstDays, double lastDays,
                                   const AcceptanceCriterion& c, double oneSidedError);

// The running decision over a list that grows at its end. Only the readings at a look are judged, each
// look once, so asking at every reading costs a projection a look; the first decision stands.
class CriterionTracker {
public:
    CriterionTracker() = default;
    explicit CriterionTracker(const AcceptanceCriterion& c) : criterion_(c) {}
    const AcceptanceCriterion& Criterion() const { return criterion_; }
    // Takes the readings as they are now; a list that no longer starts with the same reading, or is
    // shorter than before, starts the decision anew.
    const CriterionDecision& Update(std::span<const Reading> readings);
    const CriterionDecision& Decision() const { return decision_; }
    // Projections made, for tests and benchmarks.
    int Judgements() const { return judgements_; }

private:
    AcceptanceCriterion criterion_;
    CriterionDecision decision_;
    std::size_t seen_ = 0;
    Reading first_;
    int nextLook_ = 0;
    int judgements_ = 0;
};

// What the panel and the summary say of a decision: "соответствует: решено на 7,07 сут испытания,
// вероятность ошибочного решения не более 5 %", "не соответствует: ...", "ещё не решено; при нынешнем
// разбросе — не ранее 14,1 сут", "ещё не решено; при нынешнем разбросе — не ожидается" (the readings go
// on as now and no look could decide), "ещё не решено" (nothing to judge by yet).
QString CriterionDecisionText(const CriterionDecision& d);
// The lines a summary and a report give: "Критерий приёмки: ... (вероятность ошибочного решения за всё
// испытание не более 5 %)" and "Решение по критерию: ..."; none without a criterion.
QStringList CriterionReportLines(const AcceptanceCriterion& c, const CriterionDecision& d);
// Days of the test as the criterion's texts give them: "7,07", "14,1", "120".
QString CriterionDaysText(double days);

// The earliest look (days since the first reading) at which the criterion could be decided if the
// readings go on as the forms fitted to them say, as often and with the scatter seen so far: the readings
// to come made so and judged at each look ahead. NaN when none could (the object lies too near the limit,
// or the readings depart from every form). A projection or two a look ahead: asked when shown, not at
// every reading.
double EarliestDecisionDays(std::span<const Reading> readings, const AcceptanceCriterion& c);

// The decision over a whole list, as the tracker reaches it reading by reading; while undecided, with the
// earliest day it could be decided.
CriterionDecision DecideCriterion(std::span<const Reading> readings, const AcceptanceCriterion& c);
