#pragma once

#include <cmath>
#include <utility>

// The least of `cost` between `a` and `b` by golden-section search, starting from `x` whose cost is `fx`
// (a grid's best point between its neighbours `a` and `b`): the point and its cost, `x` itself when
// neither point the search ended on is lower. The search takes at most 40 steps and ends once the bracket
// is no wider than `absolute + relative * b`.
template <typename Cost>
std::pair<double, double> GoldenSectionLeast(double a, double b, double x, double fx, Cost cost,
                                             double absolute, double relative) {
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double c = b - ratio * (b - a);
    double d = a + ratio * (b - a);
    double fc = cost(c);
    double fd = cost(d);
    for (int i = 0; i < 40 && b - a > absolute + relative * b; ++i) {
        if (fc < fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - ratio * (b - a);
            fc = cost(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + ratio * (b - a);
            fd = cost(d);
        }
    }
    for (const auto& [point, value] : {std::pair{c, fc}, std::pair{d, fd}})
        if (value < fx) {
            fx = value;
            x = point;
        }
    return {x, fx};
}
