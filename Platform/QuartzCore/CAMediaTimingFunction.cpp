/*
 * Maps a fraction of elapsed time to progress along a cubic Bezier curve. The named curves are
 * presets of control points that go through one factory; evaluate() searches for the curve
 * parameter whose x is the given fraction and answers the y there.
 */
#include "QuartzCore/CAMediaTimingFunction.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<CAMediaTimingFunction> CAMediaTimingFunction::functionWithName(const std::string& name) {
    if (name == kCAMediaTimingFunctionEaseIn) return functionWithControlPoints(0.42f, 0, 1, 1);
    if (name == kCAMediaTimingFunctionEaseOut) return functionWithControlPoints(0, 0, 0.58f, 1);
    if (name == kCAMediaTimingFunctionEaseInEaseOut) return functionWithControlPoints(0.42f, 0, 0.58f, 1);
    if (name == kCAMediaTimingFunctionDefault) return functionWithControlPoints(0.25f, 0.1f, 0.25f, 1);
    return functionWithControlPoints(0, 0, 1, 1);
}

std::shared_ptr<CAMediaTimingFunction> CAMediaTimingFunction::functionWithControlPoints(float c1x, float c1y, float c2x,
                                                                                       float c2y) {
    return std::make_shared<CAMediaTimingFunction>(c1x, c1y, c2x, c2y);
}

double CAMediaTimingFunction::evaluate(double x) const {
    x = std::clamp(x, 0.0, 1.0);
    // Both control points lie on the diagonal, so x and y are the same polynomial and no search is
    // needed.
    if (c1x_ == c1y_ && c2x_ == c2y_) return x; // linear
    auto bez = [](double t, double p1, double p2) {
        const double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    // Solve bez_x(t) = x by bisection (monotonic in t since control x values lie in 0...1).
    double lo = 0, hi = 1, t = x;
    // Forty halvings narrow t to about 1e-12. Ease-in at x = 0.5 first tries t = 0.5, gets 0.6575,
    // and so lowers hi to 0.5.
    for (int i = 0; i < 40; ++i) {
        t = (lo + hi) / 2;
        if (bez(t, c1x_, c2x_) < x)
            lo = t;
        else
            hi = t;
    }
    return bez(t, c1y_, c2y_);
}
