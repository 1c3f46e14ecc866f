/*
 * Evaluates the weighted mean of a projection's fitted forms at evenly spaced times, with an
 * interval around it. The usable forms are picked once, together with their weight sum and Student
 * quantile, and each point then loops over them. A picked form pulls the curve by its weight, but
 * only a plausible one with a finite half-width widens the band.
 */
#include "analysis/projectionband.h"

#include "analysis/modelforms.h"

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

double FormQuantile(double dof) {
    using Policy = boost::math::policies::policy<
        boost::math::policies::domain_error<boost::math::policies::ignore_error>,
        boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
        boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;
    // The negated test also catches NaN. The NaN returned makes the half-width non-finite, so the
    // form still counts in the mean but not in the band.
    if (!(dof >= 1)) return std::nan("");
    const boost::math::students_t_distribution<double, Policy> t(dof);
    return boost::math::quantile(boost::math::complement(t, (1 - ProjectionLevel) / 2));
}

} // namespace

std::vector<ProjectionBandPoint> ProjectionBand(const Projection& p, double fromDays, double toDays,
                                                int points) {
    std::vector<ProjectionBandPoint> band;
    struct Form {
        FormKind Kind;
        const Projection::ModelForm* Model;
        double T;
    };
    std::vector<Form> forms;
    double weights = 0;
    for (const Projection::ModelForm& m : p.Models) {
        const std::optional<FormKind> kind = FormNamed(m.Name);
        // The weight sum covers only the forms kept, so their shares add up to 1 even when others
        // are dropped here.
        if (!kind || m.Values.size() != std::size_t(FormParameters(*kind)) || !(m.Weight > 0)) continue;
        forms.push_back({*kind, &m, FormQuantile(m.Dof)});
        weights += m.Weight;
    }
    if (forms.empty() || !(weights > 0) || points < 1 || !std::isfinite(fromDays) || !std::isfinite(toDays))
        return band;
    band.reserve(std::size_t(points));
    for (int i = 0; i < points; ++i) {
        // A single point would divide by zero and sits at fromDays. Five points from 10 to 12 fall
        // at 10, 10.5, 11, 11.5 and 12.
        const double days = points == 1 ? fromDays : fromDays + (toDays - fromDays) * i / (points - 1);
        ProjectionBandPoint point{days, 0, Infinity, -Infinity};
        for (const Form& f : forms) {
            const double s = days - f.Model->Origin;
            const double v = FormValue(f.Kind, f.Model->Values, s);
            point.Volts += f.Model->Weight / weights * v;
            if (!f.Model->Plausible) continue;
            const double half = f.T * FormStandardError(f.Kind, f.Model->Values, f.Model->Covariance, s);
            if (!std::isfinite(half)) continue;
            point.LowVolts = std::min(point.LowVolts, v - half);
            point.HighVolts = std::max(point.HighVolts, v + half);
        }
        // When no form gave an interval, the low is still +Infinity and the high -Infinity, so the
        // band shrinks to the curve.
        if (!(point.LowVolts <= point.HighVolts)) point.LowVolts = point.HighVolts = point.Volts;
        // The mean also takes in forms that are not plausible and may lie outside the others'
        // intervals; the band is stretched to hold it.
        point.LowVolts = std::min(point.LowVolts, point.Volts);
        point.HighVolts = std::max(point.HighVolts, point.Volts);
        band.push_back(point);
    }
    return band;
}
