#pragma once

#include <memory>
#include <string>

#include "CoreGraphics/CGGeometry.h"

inline constexpr const char* kCAMediaTimingFunctionLinear = "linear";
inline constexpr const char* kCAMediaTimingFunctionEaseIn = "easeIn";
inline constexpr const char* kCAMediaTimingFunctionEaseOut = "easeOut";
inline constexpr const char* kCAMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
inline constexpr const char* kCAMediaTimingFunctionDefault = "default";

// A cubic Bezier from (0, 0) to (1, 1) mapping time fraction to progress.
class CAMediaTimingFunction {
public:
    CAMediaTimingFunction(float c1x, float c1y, float c2x, float c2y) : c1x_(c1x), c1y_(c1y), c2x_(c2x), c2y_(c2y) {}
    // Unknown names give the linear function.
    static std::shared_ptr<CAMediaTimingFunction> functionWithName(const std::string& name);
    static std::shared_ptr<CAMediaTimingFunction> functionWithControlPoints(float c1x, float c1y, float c2x, float c2y);

    // Progress at the time fraction x (clamped to 0...1).
    double evaluate(double x) const;

private:
    double c1x_, c1y_, c2x_, c2y_;
};
using CAMediaTimingFunctionRef = std::shared_ptr<CAMediaTimingFunction>;
