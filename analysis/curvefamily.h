#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// The curves V(s) = A + B g(s; K), g(s; K) = (1 - exp(-K s)) / K and g(s; 0) = s, K >= 0, fitted by
// least squares to points (s, V), and what the points say of them. For a fixed K the curve is a
// straight line in g, so every question about the family is a sweep over K of closed-form answers
// about a line.
struct CurvePoint {
    double S; // days from the first point of the fit
    double V; // volts
};

double CurveShape(double s, double k);
// d g / d K.
double CurveShapeByK(double s, double k);
// The s at which g(s; K) = c: +infinity when the curve never gets that far (c >= 1 / K).
double CurveShapeInverse(double c, double k);

struct CurveFit {
    double K = 0;
    double A = 0;
    double B = 0;
    double Rss = 0; // sum of squared residuals
    double At(double s) const { return A + B * CurveShape(s, K); }
    // The s at which the curve falls to `volts`; +infinity when it never does.
    double Crossing(double volts) const;
    bool Finite() const;
};

// Where curves within a residual threshold cross the end voltage, falling.
struct CrossingRange {
    bool AnyFinite = false; // some curve crosses at a finite s
    bool AnyNever = false;  // some curve never falls to it
    double Low = 0;         // the earliest finite crossing (may be -infinity: any time up to now)
    double High = 0;        // the latest finite crossing
};

class CurveFamily {
public:
    // Points in ascending s, spanning more than one instant.
    explicit CurveFamily(std::vector<CurvePoint> points);

    const std::vector<CurvePoint>& Points() const { return points_; }
    double Span() const { return span_; }

    CurveFit FitAt(double k) const;
    // The least-squares curve over every K >= 0.
    CurveFit Best() const;
    // Makes the sweeps below fine across the K whose best curves are within `threshold` of `best`'s
    // (a K the readings pin down lies between two steps of the coarse sweep).
    void Focus(const CurveFit& best, double threshold);
    // Falling crossings of `volts` by the curves whose residual sum is at most `threshold`.
    CrossingRange Crossings(double volts, double threshold) const;
    // Limits of the exponentials (K > 0) within the threshold; the low end is -infinity when the line
    // (K = 0) is within it.
    std::pair<double, double> LimitRange(double threshold) const;

private:
    struct Sums {
        double K = 0;
        double MeanX = 0;
        double MeanV = 0;
        double Sxx = 0;
        double Sxv = 0;
        double Svv = 0;
        bool Usable() const;
        double Slope() const { return Sxv / Sxx; }
        double Rss() const;
    };
    Sums SumsAt(double k) const;
    // The crossing range at one K; false when no curve of that K is within the threshold.
    bool CrossingsAt(const Sums& sums, double volts, double threshold, CrossingRange& range) const;
    template <typename Value> double Refine(std::size_t at, Value value, bool largest) const;

    std::vector<CurvePoint> points_;
    double span_ = 0;
    std::vector<Sums> grid_;
};
