/*
 * Makes synthetic tests of a falling voltage whose true crossing of the end voltage is known, and
 * counts how often a projection gets it right. RunCase draws each replicate with MakeReplicate,
 * hands only its readings and end voltage to the caller's projection, scores the answer with Judge
 * and sums the scores into a row. TrueVolts is the common source of truth: readings are scattered
 * around it, and Crossing solves it for the end voltage. One seeded generator per replicate feeds
 * its random draws in a fixed order, so adding or moving a draw changes what follows it.
 */
#include "tests/analysis/coverage.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Stands for "never" in TrueDays and FirstBelowDays; Judge tests for it by equality and with
// isfinite.
constexpr double Infinity = std::numeric_limits<double>::infinity();

// Normal deviates by Box and Muller over the 64-bit Mersenne twister, whose sequence the standard
// fixes: the same replicates on every library (std::normal_distribution's algorithm is the library's).
class Noise {
public:
    explicit Noise(std::uint64_t seed) : engine_(seed) {}
    // The top 53 bits plus a half, over 2^53. The half keeps the result above 0, so the logarithm
    // in Normal stays finite.
    double Uniform() { return (double(engine_() >> 11) + 0.5) / 9007199254740992.0; }
    // Takes two uniforms a call and uses only the cosine deviate of the pair. Drawing u and v in
    // separate statements fixes their order, which a single expression would leave to the
    // compiler.
    double Normal() {
        const double u = Uniform();
        const double v = Uniform();
        return std::sqrt(-2 * std::log(u)) * std::cos(2 * 3.14159265358979323846 * v);
    }

private:
    std::mt19937_64 engine_;
};

// The first t at which the curve is at `volts`, by bisection on a curve that falls: +infinity when it
// stays above.
double Crossing(const CoverageCase& c, double volts) {
    double low = 0;
    double high = c.Days;
    // Doubles the far end until the curve there is at or below the voltage. From 10 days, the
    // twentieth doubling gives 10485760, past the bound, and the crossing counts as never.
    while (TrueVolts(c, high) > volts) {
        high *= 2;
        if (high > 1e7) return Infinity;
    }
    if (TrueVolts(c, low) <= volts) return 0;
    // Keeps the curve above the voltage at low and at or below it at high. 200 halvings are more
    // than a double can resolve, so the fixed count needs no tolerance.
    for (int i = 0; i < 200; ++i) {
        const double mid = (low + high) / 2;
        (TrueVolts(c, mid) > volts ? low : high) = mid;
    }
    return (low + high) / 2;
}

} // namespace

// A Curve overrides the exponential terms and the swap. Without one, the voltage at 0 is V0
// whatever Fast is, because Fast is taken out of the slow term.
double TrueVolts(const CoverageCase& c, double t) {
    if (c.Curve) return c.Curve(t);
    // The new object's decay counts from the swap, not from the start. With the default curve and
    // a swap at day 6, the voltage jumps from about 1.50 V to 2.3 V and then falls with a time
    // constant of 2.5 days.
    if (c.SwapAt >= 0 && t >= c.SwapAt) {
        const double v0 = c.V0 + 0.1;
        return c.Limit + (v0 - c.Limit) * std::exp(-(t - c.SwapAt) / (c.Tau / 2));
    }
    return c.Limit + c.Fast * std::exp(-t / c.FastTau) + (c.V0 - c.Limit - c.Fast) * std::exp(-t / c.Tau);
}

// Needs at least two readings, since spacings divide by Readings - 1, and a Quantum other than
// zero.
Replicate MakeReplicate(const CoverageCase& c, std::uint64_t seed) {
    Noise noise(seed);
    Replicate r;
    std::vector<double> times;
    if (c.Irregular) {
        // Spacing drawn between a tenth and twice the mean; a fifth of the test, in its first half, without
        // readings.
        const double mean = c.Days / (c.Readings - 1);
        // The gap opens between 15 and 35 % of the test: for 30 days, between day 4.5 and day
        // 10.5, lasting 6 days.
        const double gapFrom = c.Days * (0.15 + 0.2 * noise.Uniform());
        double t = 0;
        // Runs until the count is met, not until Days, so an irregular test can end somewhat
        // before or after its nominal length.
        while (int(times.size()) < c.Readings) {
            times.push_back(t);
            t += mean * (0.1 + 1.9 * noise.Uniform());
            // A time that lands in the gap moves to the gap's end, so the count of readings is
            // kept.
            if (t > gapFrom && t < gapFrom + c.Days / 5) t = gapFrom + c.Days / 5;
        }
    } else {
        // Both ends are included: 241 readings over 10 days are 240 steps of one hour.
        for (int i = 0; i < c.Readings; ++i)
            times.push_back(c.Days * i / (c.Readings - 1));
    }
    // Reads the instrument once at t. The cycle has a period of one day and is added here, not in
    // TrueVolts, so the true crossing remains that of the trend.
    const auto reading = [&](double t) {
        double v =
            TrueVolts(c, t) + c.Cycle * std::sin(2 * 3.14159265358979323846 * t) + c.Noise * noise.Normal();
        // The test of Outliers comes first, so cases without outliers draw nothing here and their
        // noise sequence is not shifted.
        if (c.Outliers > 0 && noise.Uniform() < c.Outliers) v += (noise.Uniform() < 0.5 ? -20 : 20) * c.Noise;
        // Rounds to the nearest step: with a Quantum of 0.005, 1.2534 V is 250.68 steps and reads
        // 1.255 V.
        return Reading{std::round(t * 1e8) / 1e8, std::round(v / c.Quantum) * c.Quantum};
    };
    for (double t : times)
        r.Readings.push_back(reading(t));
    // Applied before the millivolt rounding and before the end voltage is derived, so both see the
    // shifted reading.
    r.Readings.back().Volts += c.LastOff;
    for (Reading& reading : r.Readings)
        reading.Volts = std::round(reading.Volts * 1000) / 1000;
    // A negative EndBelowLast means a fixed end voltage. Otherwise the end follows the last
    // recorded reading, noise included, so the true crossing may lie before that reading.
    r.EndVolts = c.EndBelowLast >= 0 ? r.Readings.back().Volts - c.EndBelowLast : c.EndVolts;
    r.TrueDays = Crossing(c, r.EndVolts);
    // The test going on at the same pace until a reading is at or below the end voltage.
    r.FirstBelowDays = Infinity;
    const double spacing = c.Days / (c.Readings - 1);
    // Starts one spacing after the last reading, so earlier readings below the end do not count.
    // These draws come after the recorded readings and leave them unchanged. Noise can bring this
    // day ahead of TrueDays.
    for (int k = 1; k < 100 * c.Readings; ++k) {
        const double t = times.back() + k * spacing;
        if (std::round(reading(t).Volts * 1000) / 1000 <= r.EndVolts) {
            r.FirstBelowDays = t;
            break;
        }
    }
    return r;
}

// Sets Warned before the outcomes part, so it holds for each of them. The first three outcomes
// return early and carry neither an error nor a first-below verdict.
Judged Judge(const Projection& p, const Replicate& r) {
    Judged j;
    const double last = r.Readings.back().Days;
    const double truth = r.TrueDays;
    j.Warned = p.HasWarning();
    switch (p.Result) {
    case Projection::Outcome::CannotProject:
        // A refusal is neither covered nor confidently wrong.
        j.Cannot = true;
        return j;
    case Projection::Outcome::AlreadyReached:
        j.Covered = truth <= last;
        j.ConfidentlyWrong = !j.Covered && !j.Warned;
        return j;
    case Projection::Outcome::NotReached:
        // With a stated horizon of 100 days, a truth of 150 is covered. A truth of 80 is not, but
        // the stated horizon keeps it from counting as confidently wrong.
        j.Covered = truth == Infinity || (p.BeyondHorizon && truth > p.HorizonDays);
        j.BeyondHorizon = p.BeyondHorizon;
        j.ConfidentlyWrong = !j.Covered && !j.Warned && !j.BeyondHorizon;
        return j;
    case Projection::Outcome::MayNotBeReached:
        // The interval has no upper end, so an infinite truth is covered.
        j.Covered = truth >= p.LowDays || (truth < last && p.LowDays == last);
        break;
    case Projection::Outcome::Projected:
        // With the last reading on day 10 and an interval from 10 to 11, a truth of 9.8 counts as
        // covered. The equality holds only if the projection sets LowDays to exactly the last
        // reading's day.
        j.Covered = (truth >= p.LowDays && truth <= p.HighDays) || (truth < last && p.LowDays == last);
        break;
    }
    // Keeps infinities and NaN out of the bias sum, where a single one would spoil the mean.
    if (std::isfinite(p.Days) && std::isfinite(truth)) {
        j.Error = p.Days - truth;
        j.HasError = true;
    }
    j.BeyondHorizon = p.BeyondHorizon;
    j.ConfidentlyWrong = !j.Covered && !j.Warned && !j.BeyondHorizon;
    if (std::isfinite(p.FirstBelowLowDays)) {
        j.FirstBelowStated = true;
        const double first = r.FirstBelowDays;
        j.FirstBelowCovered = first >= p.FirstBelowLowDays && first <= p.FirstBelowHighDays;
    }
    return j;
}

CoverageRow RunCase(const CoverageCase& c, int replicates, std::uint64_t seed,
                    const std::function<Projection(const std::vector<Reading>&, double)>& project) {
    CoverageRow row;
    for (int k = 0; k < replicates; ++k) {
        // The multiplier spaces the seeds: run 1 starts at 1000003 and run 2 at 2000006, so runs
        // of up to 1000003 replicates share none.
        const Replicate r = MakeReplicate(c, seed * 1000003 + std::uint64_t(k));
        const Projection p = project(r.Readings, r.EndVolts);
        const Judged j = Judge(p, r);
        ++row.Replicates;
        row.Covered += j.Covered;
        row.Cannot += j.Cannot;
        row.Warned += j.Warned;
        row.Projected += p.Result == Projection::Outcome::Projected;
        row.MayNotBeReached += p.Result == Projection::Outcome::MayNotBeReached;
        row.NotReached += p.Result == Projection::Outcome::NotReached;
        if ((p.Result == Projection::Outcome::Projected ||
             p.Result == Projection::Outcome::MayNotBeReached) &&
            p.LowDays < r.Readings.back().Days)
            ++row.BeforeLast;
        row.ConfidentlyWrong += j.ConfidentlyWrong;
        row.BeyondHorizon += j.BeyondHorizon;
        row.FirstBelowStated += j.FirstBelowStated;
        row.FirstBelowCovered += j.FirstBelowCovered;
        row.DailyCycle += p.DailyCycle;
        // The limit comes from the readings themselves, as an irregular test need not end at Days.
        const double early =
            r.Readings.front().Days + (r.Readings.back().Days - r.Readings.front().Days) / 10;
        for (const Projection::LeftOut& left : p.Excluded)
            row.EarlyLeftOut += left.Days < early;
        // Not every replicate adds a width, so the list can be shorter than Replicates.
        if (p.Result == Projection::Outcome::Projected && !p.Due)
            row.Widths.push_back(p.HighDays - p.LowDays);
        if (j.HasError) {
            row.BiasSum += j.Error;
            ++row.BiasCount;
        }
    }
    return row;
}

// Fields not named keep the defaults of CoverageCase, and designated initializers must follow its
// declaration order. CriterionPhysics finds cases by Name, so a renamed case silently drops out of
// a selection.
std::vector<CoverageCase> CoverageCases() {
    std::vector<CoverageCase> cases;
    const auto add = [&cases](CoverageCase c) { cases.push_back(std::move(c)); };
    // One exponential that the test pins down.
    add({.Name = "tau 6 h",
         .Truth = "1.2 + exp(-t/0.25 d), 1.25 d, 1 mV",
         .Tau = 0.25,
         .Days = 1.25,
         .Readings = 121,
         .Noise = 0.001,
         .EndVolts = 1.203});
    // Crosses at 5 ln 10, about day 11.5, a day and a half after the last reading.
    add({.Name = "tau 5 d", .Truth = "1.2 + exp(-t/5 d), 10 d hourly, 2 mV", .EndVolts = 1.3});
    add({.Name = "tau 20 d irregular",
         .Truth = "1.2 + exp(-t/20 d), 30 d, gap, 5 mV",
         .Tau = 20,
         .Days = 30,
         .Readings = 200,
         .Irregular = true,
         .Noise = 0.005,
         .EndVolts = 1.3});
    add({.Name = "ADC steps",
         .Truth = "tau 5 d, 0.5 mV noise, 5 mV steps",
         .Noise = 0.0005,
         .Quantum = 0.005,
         .EndVolts = 1.3});
    add({.Name = "outliers",
         .Truth = "tau 5 d, 2 mV, 1 % of readings 40 mV off",
         .Outliers = 0.01,
         .EndVolts = 1.3});
    // Slow curves: a line does not see the bend, the projection reaches far.
    add({.Name = "tau 1 y",
         .Truth = "2.2 exp(-t/365 d), 30 d, 2 mV; end 2.0 V",
         .Limit = 0,
         .Tau = 365,
         .Days = 30,
         .Readings = 121,
         .EndVolts = 2.0});
    add({.Name = "tau 1 y exact",
         .Truth = "as above, 20 readings, no noise",
         .Limit = 0,
         .Tau = 365,
         .Days = 30,
         .Readings = 20,
         .Noise = 0,
         .EndVolts = 2.0});
    // Crosses at 1095 ln(2.2 / 1.8), about day 220, over seven times the length of the test.
    add({.Name = "tau 3 y",
         .Truth = "2.2 exp(-t/1095 d), 30 d, 2 mV; end 1.8 V",
         .Limit = 0,
         .Tau = 1095,
         .Days = 30,
         .Readings = 121,
         .EndVolts = 1.8});
    // The limit near the end voltage.
    add({.Name = "limit 5 mV above",
         .Truth = "limit 1.805 V, end 1.8 V (never)",
         .V0 = 2.2,
         .Limit = 1.805,
         .Tau = 5,
         .EndVolts = 1.8});
    // Only 10 mV of limit separates this from the case before, yet here the curve does cross, near
    // day 22.
    add({.Name = "limit 5 mV below",
         .Truth = "limit 1.795 V, end 1.8 V",
         .V0 = 2.2,
         .Limit = 1.795,
         .Tau = 5,
         .EndVolts = 1.8});
    // The end just below the last reading, few readings.
    add({.Name = "end 1 mV below last",
         .Truth = "tau 5 d, 8 readings, 2 mV",
         .Readings = 8,
         .EndBelowLast = 0.001});
    add({.Name = "end 5 mV below last",
         .Truth = "tau 5 d, 40 readings, 2 mV",
         .Readings = 40,
         .EndBelowLast = 0.005});
    // Small windows.
    add({.Name = "8 readings", .Truth = "tau 5 d, 8 readings, 2 mV", .Readings = 8, .EndVolts = 1.3});
    add({.Name = "10 readings", .Truth = "tau 5 d, 10 readings, 2 mV", .Readings = 10, .EndVolts = 1.3});
    // Readings that are not one exponential.
    add({.Name = "two stages",
         .Truth = "0.5 exp(-t/3 d) + 0.5 exp(-t/30 d), 20 d, 1 mV",
         .Limit = 1.2,
         .Tau = 30,
         .Fast = 0.5,
         .FastTau = 3,
         .Days = 20,
         .Readings = 481,
         .Noise = 0.001,
         .EndVolts = 1.42});
    add({.Name = "object swapped",
         .Truth = "tau 5 d to day 6, then another 0.1 V higher",
         .SwapAt = 6.0,
         .EndVolts = 1.3});
    // Only the reading moves, by 15 times the noise; the true crossing stays near day 11.5.
    add({.Name = "last reading off",
         .Truth = "tau 5 d, 2 mV, last reading 30 mV low",
         .LastOff = -0.030,
         .EndVolts = 1.3});
    // The physics laboratories record, with known truth (voltages, days).
    add({.Name = "log relaxation, day 45",
         .Truth = "4.10 - 0.02 ln(1 + t/0.2 d) - 1 mV/d, hourly to day 45, 0.5 mV; end near day 70",
         .Days = 45,
         .Readings = 1081,
         .Noise = 0.0005,
         .EndVolts = 3.913,
         .Curve = [](double t) { return 4.10 - 0.02 * std::log1p(t / 0.2) - 0.001 * t; }});
    add({.Name = "log relaxation, day 60",
         .Truth = "as above, to day 60",
         .Days = 60,
         .Readings = 1441,
         .Noise = 0.0005,
         .EndVolts = 3.913,
         .Curve = [](double t) { return 4.10 - 0.02 * std::log1p(t / 0.2) - 0.001 * t; }});
    // The negated expm1 is 1 - exp(-t/0.1) without the loss of digits near t = 0. The end is
    // reached near day 18.8.
    add({.Name = "supercapacitor",
         .Truth = "2.70 - 0.05 (1 - exp(-t/0.1 d)) - 0.03 sqrt(t), 10 d every 15 min, 1 mV",
         .Days = 10,
         .Readings = 961,
         .Noise = 0.001,
         .EndVolts = 2.52,
         .Curve = [](double t) { return 2.70 - 0.05 * -std::expm1(-t / 0.1) - 0.03 * std::sqrt(t); }});
    add({.Name = "short check",
         .Truth = "1.30 + 0.02 exp(-t/0.15 d) - 4 mV/d, 20 readings in 2 d, 0.5 mV; end on day 5",
         .Days = 2,
         .Readings = 20,
         .Noise = 0.0005,
         .EndVolts = 1.28,
         .Curve = [](double t) { return 1.30 + 0.02 * std::exp(-t / 0.15) - 0.004 * t; }});
    // On day 40 the knee's term is about 2 microvolts, far below the noise, so the readings hold
    // no sign of it.
    add({.Name = "knee",
         .Truth = "1.30 - 1 mV/d - 0.03 exp((t - 97 d)/6 d), 40 d, 0.5 mV; end on day 97",
         .Days = 40,
         .Readings = 161,
         .Noise = 0.0005,
         .EndVolts = 1.173,
         .Curve = [](double t) { return 1.30 - 0.001 * t - 0.03 * std::exp((t - 97) / 6); }});
    add({.Name = "daily cycle",
         .Truth = "2.0 - 5 mV/d, 4 mV daily swing, 20 d every 30 min, 0.5 mV; trend at the end on day 30",
         .Days = 20,
         .Readings = 961,
         .Noise = 0.0005,
         .EndVolts = 1.85,
         .Curve = [](double t) { return 2.0 - 0.005 * t; },
         .Cycle = 0.004});
    // Two years of a logarithmic relaxation with a leak and a settling of 3 mV over the first days that
    // no form follows exactly: a misfit of a fraction of a millivolt, which thousands of readings show.
    add({.Name = "long clean test",
         .Truth = "3.0 - 0.02 ln(1 + t/0.5 d) - 0.2 mV/d - 3 mV (1 - exp(-t/3 d)), 2 years, 20000 readings, "
                  "0.3 mV",
         .Days = 730,
         .Readings = 20000,
         .Noise = 0.0003,
         .EndVolts = 2.66,
         .Curve = [](double t) {
             // The expm1 term runs from 0 to -3 mV. The curve reaches 2.66 V near day 932, some
             // 200 days after the last reading.
             return 3.0 - 0.02 * std::log1p(t / 0.5) - 0.0002 * t + 0.003 * std::expm1(-t / 3);
         }});
    return cases;
}
