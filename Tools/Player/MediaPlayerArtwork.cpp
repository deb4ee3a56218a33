/*
 * Draws a square picture of two beamed notes over a diagonal gradient and keeps it by side length,
 * so a repeated size returns the same image. Nothing locks the map, so calls must not overlap.
 */
#include "Player/MediaPlayerArtwork.h"

#include <map>

#include "CoreGraphics/CGColor.h"
#include "CoreGraphics/CGContext.h"
#include "CoreGraphics/CGGradient.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"

std::shared_ptr<UIImage> MediaPlayerArtwork::generic(CGFloat side) {
    static auto& made = *new std::map<CGFloat, std::shared_ptr<UIImage>>();
    // Written this way round so that NaN is refused too; as a key it would break the map's
    // ordering.
    if (!(side > 0)) return nullptr;
    if (auto it = made.find(side); it != made.end()) return it->second;
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(side, side), true, 1);
    const CGContextRef& c = UIGraphicsGetCurrentContext();
    // Two RGBA stops of four numbers each; with null locations they fall at the two ends.
    const CGFloat colours[] = {0.16, 0.22, 0.36, 1, 0.05, 0.07, 0.12, 1};
    auto gradient = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), colours, nullptr, 2);
    CGContextDrawLinearGradient(c, gradient, CGPointMake(0, 0), CGPointMake(side, side),
                                kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
    // Two notes joined by a beam, in units of a hundredth of the side.
    const CGFloat u = side / 100;
    CGContextSetRGBFillColor(c, 0.85, 0.88, 0.95, 0.9);
    // At a side of 600 a unit is 6, so this note head starts at (150, 372) and measures 108 by 78.
    CGContextFillEllipseInRect(c, CGRectMake(25 * u, 62 * u, 18 * u, 13 * u));
    CGContextFillEllipseInRect(c, CGRectMake(57 * u, 56 * u, 18 * u, 13 * u));
    // Each stem's right edge meets that of its head: 38 + 5 = 25 + 18 = 43.
    CGContextFillRect(c, CGRectMake(38 * u, 28 * u, 5 * u, 41 * u));
    CGContextFillRect(c, CGRectMake(70 * u, 22 * u, 5 * u, 41 * u));
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, 38 * u, 28 * u);
    CGContextAddLineToPoint(c, 75 * u, 22 * u);
    CGContextAddLineToPoint(c, 75 * u, 31 * u);
    CGContextAddLineToPoint(c, 38 * u, 37 * u);
    CGContextClosePath(c);
    CGContextFillPath(c);
    // The image must be taken while its context is still the current one.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    made[side] = image;
    return image;
}
