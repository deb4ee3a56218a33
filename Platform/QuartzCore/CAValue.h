#pragma once

#include <variant>
#include <vector>

#include "CoreGraphics/CGColor.h"
#include "CoreGraphics/CGImage.h"
#include "CoreGraphics/CGPath.h"
#include "QuartzCore/CATransform3D.h"

// A value of an animatable layer property: what animations hold as from, to, by and key-frame values.
using CAValue = std::variant<std::monostate, double, CGPoint, CGSize, CGRect, CATransform3D, CGColorRef, CGPathRef,
                             CGImageRef, std::vector<CGColorRef>, std::vector<double>, bool>;

// The value between a and b at progress t (0: a, 1: b). Values that do not interpolate (images, booleans,
// paths of different shapes, values of different kinds) switch at the end (t >= 1) or answer a when t <= 0.
CAValue CAValueInterpolate(const CAValue& a, const CAValue& b, double t);
// a + b for additive "by" animations; b when they do not add.
CAValue CAValueAdd(const CAValue& a, const CAValue& b);
// A number from a value (0 when it is not one).
double CAValueNumber(const CAValue& v);
