#include "CoreGraphics/CGBitmapLimits.h"

#include <algorithm>
#include <cmath>

#include "CoreGraphics/CGImage.h"

CGFloat CGBitmapContextFittingScale(CGSize size, CGFloat scale) {
    const double w = size.width, h = size.height;
    if (!(w > 0) || !(h > 0) || !(scale > 0)) return scale;
    const double side = static_cast<double>(kCGImageMaxSide), pixels = static_cast<double>(kCGBitmapMaxPixels);
    const auto fits = [&](double s) {
        const double pw = std::ceil(w * s - 1e-9), ph = std::ceil(h * s - 1e-9);
        return pw <= side && ph <= side && pw * ph <= pixels;
    };
    if (fits(scale)) return scale;
    // The bound each limit sets, then down by a hair at a time until the rounded-up pixels fit too.
    double s = std::min({side / w, side / h, std::sqrt(pixels / (w * h))});
    while (s > 0 && !fits(s)) s *= 1 - 1e-6;
    return s;
}
