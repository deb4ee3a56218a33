/*
 * Computes sizes, points and rectangles for layout and drawing. The fit and fill functions derive
 * one factor and apply it to both sides, which keeps the proportions. The QVRect centring
 * functions share centringScale() and roundToScale(), so origins land on whole pixels of the
 * chosen scale while sizes stay as given. The last two functions pass straight on to UIKit.
 */
#include "Utilities/QVGeometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIScreen.h"

CGSize CGSizeScale(CGSize size, CGFloat factor) { return {size.width * factor, size.height * factor}; }

// The smaller ratio wins, so both sides fit: 200x100 in 100x100 gives min(0.5, 1) = 0.5, hence
// 100x50. A size of 0x0 gives 0 instead of dividing zero by zero.
CGFloat CGSizeScaleThatFitsInCGSize(CGSize size, CGSize container) {
    if (size.width == 0 && size.height == 0) return 0;
    return std::min(container.width / size.width, container.height / size.height);
}

// The larger ratio wins, so the container is covered and one side may stick out: 400x100 in 100x50
// gives max(0.25, 0.5) = 0.5, hence 200x50.
CGFloat CGSizeScaleThatFillsInCGSize(CGSize size, CGSize container) {
    if (size.width == 0 && size.height == 0) return 0;
    return std::max(container.width / size.width, container.height / size.height);
}

CGSize CGSizeScaledToFitInSize(CGSize size, CGSize container) {
    return CGSizeScale(size, CGSizeScaleThatFitsInCGSize(size, container));
}

CGSize CGSizeScaledToFillInSize(CGSize size, CGSize container) {
    return CGSizeScale(size, CGSizeScaleThatFillsInCGSize(size, container));
}

CGSize CGSizeRound(CGSize size) { return {std::round(size.width), std::round(size.height)}; }

CGSize CGSizeMakeEvenSize(CGSize size) {
    // Parity is judged on the whole part and a fraction survives: 5 becomes 4, 5.5 becomes 4.5,
    // and 6.7 stays 6.7.
    auto even = [](CGFloat v) { return static_cast<long long>(std::trunc(v)) % 2 != 0 ? v - 1 : v; };
    return {even(size.width), even(size.height)};
}

CGSize CGSizeRotate(CGSize size) { return {size.height, size.width}; }

// Returns one of the two sizes, not the minimum of each side. The second is chosen only if neither
// of its sides is larger: for 100x50 and 80x60 the result is 100x50.
CGSize CGSizeMin(CGSize first, CGSize second) {
    return second.width <= first.width && second.height <= first.height ? second : first;
}

CGPoint CGPointMultiply(CGPoint point, CGFloat factor) { return {point.x * factor, point.y * factor}; }

CGRect CGRectMultiply(CGRect rect, CGFloat factor) {
    if (factor == 1) return rect;
    return CGRectMake(rect.origin.x * factor, rect.origin.y * factor, rect.size.width * factor, rect.size.height * factor);
}

CGRect CGRectMakeWithOriginSize(CGPoint origin, CGSize size) { return {origin, size}; }

// Rounded up to whole points: a span from 0 to 5 has its middle at 2.5 and gives 3.
CGPoint CGRectGetCenter(CGRect rect) { return {std::ceil(CGRectGetMidX(rect)), std::ceil(CGRectGetMidY(rect))}; }

// Origin and size are rounded up separately, so unlike with CGRectIntegral the result need not
// cover the input: x 0.5 with width 1.2 becomes x 1 with width 2.
CGRect CGRectRoundUp(CGRect rect) {
    return CGRectMake(std::ceil(rect.origin.x), std::ceil(rect.origin.y), std::ceil(rect.size.width),
                      std::ceil(rect.size.height));
}

CGRect CGRectCenterRectInRect(CGRect rect, CGRect container) {
    return CGRectMake(CGRectGetMidX(container) - rect.size.width / 2, CGRectGetMidY(container) - rect.size.height / 2,
                      rect.size.width, rect.size.height);
}

// Scales to fit, then centres: 200x100 in a 100x100 container gives k = 0.5, a 100x50 size and the
// origin (0, 25). The origin is relative to the container's corner, as the container's own origin
// is not added. CGRectIntegral then widens fractional edges outward to whole points.
CGRect CGRectFitRectInRect(CGRect rect, CGRect container) {
    const CGFloat k = CGSizeScaleThatFitsInCGSize(rect.size, container.size);
    const CGFloat w = rect.size.width * k, h = rect.size.height * k;
    const CGFloat x = container.size.width > w ? (container.size.width - w) * 0.5 : 0;
    const CGFloat y = container.size.height > h ? (container.size.height - h) * 0.5 : 0;
    return CGRectIntegral(CGRectMake(x, y, w, h));
}

// In this group the parameter is a copy, so the comma expression alters and returns that copy and
// the caller's rectangle is untouched.
CGRect CGRectByReplacingX(CGRect rect, CGFloat x) { return rect.origin.x = x, rect; }
CGRect CGRectByReplacingY(CGRect rect, CGFloat y) { return rect.origin.y = y, rect; }
CGRect CGRectByReplacingWidth(CGRect rect, CGFloat width) { return rect.size.width = width, rect; }
CGRect CGRectByReplacingHeight(CGRect rect, CGFloat height) { return rect.size.height = height, rect; }
CGRect CGRectByReplacingOrigin(CGRect rect, CGPoint origin) { return rect.origin = origin, rect; }
CGRect CGRectByReplacingSize(CGRect rect, CGSize size) { return rect.size = size, rect; }

// Sends a ray from the centre and returns where it leaves the rectangle. ty and tx are the
// distances along the ray to the horizontal and the vertical edge it heads for, and the nearer one
// is hit. For a 100x50 rectangle at the origin, angle 0 gives tx = 50 and the point (100, 25).
CGPoint CGRectEdgePointAtAngle(CGRect rect, CGFloat angle) {
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    const CGFloat midX = CGRectGetMidX(rect), midY = CGRectGetMidY(rect);
    // FLT_MAX stands for an edge the ray never reaches. A sine or cosine within 0.0001 of zero
    // keeps it, which avoids dividing by almost nothing; both cannot be that small at once, so one
    // distance is real.
    CGFloat ty = FLT_MAX, tx = FLT_MAX, edgeY = 0, edgeX = 0;
    if (s > 0.0001f) ty = (CGRectGetMaxY(rect) - midY) / s, edgeY = CGRectGetMaxY(rect);
    else if (s < -0.0001f) ty = (CGRectGetMinY(rect) - midY) / s, edgeY = CGRectGetMinY(rect);
    if (c > 0.0001f) tx = (CGRectGetMaxX(rect) - midX) / c, edgeX = CGRectGetMaxX(rect);
    else if (c < -0.0001f) tx = (CGRectGetMinX(rect) - midX) / c, edgeX = CGRectGetMinX(rect);
    if (tx < ty) return {edgeX, midY + s * tx};
    return {midX + c * ty, edgeY};
}

namespace {
// Rounds to the nearest 1/scale: 10.3 at scale 2 becomes round(20.6) / 2 = 10.5. Halves go away
// from zero.
CGFloat roundToScale(CGFloat v, CGFloat scale) {
    if (scale == 1) return std::round(v);
    return std::round(v * scale) / scale;
}

// Read at every call, never kept: the device settings may change the screen while the program runs
// (a test, or the options of a host), and a scale kept from the first call would round for the old one.
CGFloat mainScreenScale() { return UIScreen::mainScreen()->scale(); }

// A scale of 0 asks for the main screen's scale.
CGFloat centringScale(CGFloat scale) { return std::fabs(scale) < FLT_EPSILON ? mainScreenScale() : scale; }
} // namespace

CGFloat QVRoundToPixel(CGFloat value) { return roundToScale(value, mainScreenScale()); }

CGRect QVRectCenteredIntegralRectScale(CGRect rect, CGRect container, CGFloat scale) {
    const CGFloat s = centringScale(scale);
    rect.origin.x = roundToScale(container.origin.x + (container.size.width - rect.size.width) / 2, s);
    rect.origin.y = roundToScale(container.origin.y + (container.size.height - rect.size.height) / 2, s);
    return rect;
}

CGRect QVRectCenteredXInRectScale(CGRect rect, CGRect container, CGFloat scale) {
    rect.origin.x = roundToScale(container.origin.x + (container.size.width - rect.size.width) / 2, centringScale(scale));
    return rect;
}

CGRect QVRectCenteredYInRectScale(CGRect rect, CGRect container, CGFloat scale) {
    rect.origin.y = roundToScale(container.origin.y + (container.size.height - rect.size.height) / 2, centringScale(scale));
    return rect;
}

// The edges are rounded, not the centre, so the rectangle's middle can lie up to half a pixel from
// the point on each axis.
CGRect QVRectCenteredAboutPointScale(CGRect rect, CGPoint point, CGFloat scale) {
    const CGFloat s = centringScale(scale);
    rect.origin.x = roundToScale(point.x - rect.size.width / 2, s);
    rect.origin.y = roundToScale(point.y - rect.size.height / 2, s);
    return rect;
}

float QVDegreeToRadian(float degrees) { return static_cast<float>(static_cast<double>(degrees) * std::numbers::pi / 180); }

float QVRadianToDegree(float radians) {
    // Multiplied in float and divided in double; doing both in one precision can change the last
    // digits of the result.
    const float product = radians * 180.0f;
    return static_cast<float>(static_cast<double>(product) / std::numbers::pi);
}

// The scale is passed on without centringScale(), so what 0 means here is settled by UIKit.
void QVGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale) {
    UIGraphicsBeginImageContextWithOptions(size, opaque, scale);
}

void QVImageWrite(const std::shared_ptr<UIImage>& image) { UIImageWriteToSavedPhotosAlbum(image); }
