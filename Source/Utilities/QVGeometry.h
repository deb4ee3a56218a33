#pragma once

#include <memory>

#include "CoreGraphics/CGGeometry.h"

// Layout arithmetic on sizes, points and rectangles, and rounding to the device's pixels.

CGSize CGSizeScale(CGSize size, CGFloat factor);
// The ratio that fits (or fills) the container; 0 for a (0, 0) size. A single zero side divides by zero.
CGFloat CGSizeScaleThatFitsInCGSize(CGSize size, CGSize container);
CGFloat CGSizeScaleThatFillsInCGSize(CGSize size, CGSize container);
CGSize CGSizeScaledToFitInSize(CGSize size, CGSize container);
CGSize CGSizeScaledToFillInSize(CGSize size, CGSize container);
CGSize CGSizeRound(CGSize size);
// Each side whose integer part is odd loses exactly 1.
CGSize CGSizeMakeEvenSize(CGSize size);
CGSize CGSizeRotate(CGSize size);
// The second size when it is no larger than the first on both axes, else the first.
CGSize CGSizeMin(CGSize first, CGSize second);

CGPoint CGPointMultiply(CGPoint point, CGFloat factor);
CGRect CGRectMultiply(CGRect rect, CGFloat factor);
CGRect CGRectMakeWithOriginSize(CGPoint origin, CGSize size);
// (ceil(midX), ceil(midY)).
CGPoint CGRectGetCenter(CGRect rect);
CGRect CGRectRoundUp(CGRect rect);
CGRect CGRectCenterRectInRect(CGRect rect, CGRect container);
// Aspect fit in the container's own coordinates (its origin is not added), made integral.
CGRect CGRectFitRectInRect(CGRect rect, CGRect container);
CGRect CGRectByReplacingX(CGRect rect, CGFloat x);
CGRect CGRectByReplacingY(CGRect rect, CGFloat y);
CGRect CGRectByReplacingWidth(CGRect rect, CGFloat width);
CGRect CGRectByReplacingHeight(CGRect rect, CGFloat height);
CGRect CGRectByReplacingOrigin(CGRect rect, CGPoint origin);
CGRect CGRectByReplacingSize(CGRect rect, CGSize size);
// Where a ray from the centre at the angle (radians, toward positive y) leaves the rectangle.
CGPoint CGRectEdgePointAtAngle(CGRect rect, CGFloat angle);

// Rounds to the main screen's pixels, at the scale the device settings give now.
CGFloat QVRoundToPixel(CGFloat value);
// A scale below FLT_EPSILON in magnitude means the main screen's scale.
CGRect QVRectCenteredIntegralRectScale(CGRect rect, CGRect container, CGFloat scale);
CGRect QVRectCenteredXInRectScale(CGRect rect, CGRect container, CGFloat scale);
CGRect QVRectCenteredYInRectScale(CGRect rect, CGRect container, CGFloat scale);
CGRect QVRectCenteredAboutPointScale(CGRect rect, CGPoint point, CGFloat scale);

float QVDegreeToRadian(float degrees);
float QVRadianToDegree(float radians);

class UIImage;
void QVGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
void QVImageWrite(const std::shared_ptr<UIImage>& image);
