/*
 * Draws the bookshelf's wood, shadows, planks and control images in code. Each function hands a
 * drawing closure to drawn(), which runs it in a fresh image context and returns the result.
 * Images of fixed size are made on first use and kept for the life of the process, while plank()
 * draws a new one per call because its size varies. The search and navigation images prefer a
 * bundled file and are drawn only when it is absent.
 */
#include "Bookshelf/QVBookshelfArtwork.h"

#include <cmath>
#include <functional>
#include <numbers>

#include "CoreGraphics/CGContext.h"
#include "CoreGraphics/CGGradient.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIGraphics.h"

namespace {

constexpr double kTau = 2 * std::numbers::pi;

// The scale of 0 stands for the main screen's scale, so sizes are in points. The context is
// current while draw runs, which lets UIKit drawing calls work there too, and it is closed before
// returning.
UIImageRef drawn(CGSize size, bool opaque, const std::function<void(const CGContextRef&)>& draw) {
    UIGraphicsBeginImageContextWithOptions(size, opaque, 0);
    if (auto c = UIGraphicsGetCurrentContext()) draw(c);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Colour components run from 0 to 255, but alpha from 0 to 1.
void fillArtworkRect(const CGContextRef& c, CGRect r, double red, double green, double blue, double alpha = 1) {
    CGContextSetRGBFillColor(c, red / 255, green / 255, blue / 255, alpha);
    CGContextFillRect(c, r);
}

// A vertical gradient of black from alpha `top` to `bottom` over r.
void shade(const CGContextRef& c, CGRect r, CGFloat top, CGFloat bottom, CGPoint from, CGPoint to) {
    // Two black RGBA stops. Without a locations array they sit at the two ends, so `from` and `to`
    // set the direction: (0, 0) to (40, 0) runs sideways.
    const CGFloat components[] = {0, 0, 0, top, 0, 0, 0, bottom};
    auto gradient = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), components, nullptr, 2);
    CGContextSaveGState(c);
    CGContextClipToRect(c, r);
    // With no options the gradient paints nothing before `from` or beyond `to`. The saved state is
    // restored because a clip can only be narrowed, and would otherwise limit later drawing.
    CGContextDrawLinearGradient(c, gradient, from, to, 0);
    CGContextRestoreGState(c);
}

// Light and dark growth rings: sums of sines whose periods divide the tile, so the grain repeats
// without a seam.
double grain(double y) {
    // The waves make 3, 7 and 17 whole turns in 128 units. The weights add up to 1, so the result
    // stays within -1 and 1 and callers can scale it straight into a colour range.
    return 0.5 * std::sin(kTau * y / 128 * 3) + 0.3 * std::sin(kTau * y / 128 * 7 + 1.3) +
           0.2 * std::sin(kTau * y / 128 * 17 + 0.4);
}

}  // namespace

namespace QVBookshelfArtwork {

UIImageRef woodGrain() {
    // Held through a pointer that is never deleted, so no destructor runs at exit. The language
    // makes the initialisation happen once, even with several threads.
    static const auto* image = new UIImageRef(drawn({128, 128}, true, [](const CGContextRef& c) {
        for (int y = 0; y < 128; ++y) {
            const double g = grain(y);
            // Red stays within 142 and 170. The rows cover the whole tile, as an opaque image
            // needs.
            fillArtworkRect(c, CGRectMake(0, y, 128, 1), 156 + 14 * g, 101 + 10 * g, 56 + 6 * g);
        }
        // Wavy darker streaks across, drawn again one tile up and down so they wrap.
        CGContextSetLineWidth(c, 1.2);
        for (int k = 0; k < 9; ++k) {
            // Nine streaks about 14.2 points apart, each shifted by up to 3 points so that the
            // spacing looks uneven.
            const double base = k * 128.0 / 9 + 3 * std::sin(k * 1.7);
            const double amplitude = 1.5 + (k % 3);
            const double phase = k * 0.9;
            for (int wrap = -1; wrap <= 1; ++wrap) {
                CGContextSetRGBStrokeColor(c, 80 / 255.0, 45 / 255.0, 20 / 255.0, 0.18 + 0.05 * (k % 2));
                for (int x = 0; x <= 128; x += 4) {
                    // One or two whole waves fit the width, so a streak has the same height at x =
                    // 0 and x = 128 and meets itself in the next tile.
                    const double y = base + wrap * 128 + amplitude * std::sin(kTau * x / 128 * (1 + k % 2) + phase);
                    if (x == 0) CGContextMoveToPoint(c, x, y);
                    else CGContextAddLineToPoint(c, x, y);
                }
                CGContextStrokePath(c);
            }
        }
    }));
    return *image;
}

UIImageRef topShelfShading() {
    static const auto* image = new UIImageRef(drawn({40, 64}, false, [](const CGContextRef& c) {
        // The two shadows add up where they meet: in the top left corner 0.45 and 0.35 leave 0.55
        // * 0.65 of the light, a darkness of about 0.64.
        shade(c, CGRectMake(0, 0, 40, 64), 0.45, 0.0, CGPointMake(0, 0), CGPointMake(0, 40));
        shade(c, CGRectMake(0, 0, 40, 64), 0.35, 0.0, CGPointMake(0, 0), CGPointMake(40, 0));
    }));
    return *image;
}

UIImageRef shelfShading() {
    static const auto* image = new UIImageRef(drawn({40, 64}, false, [](const CGContextRef& c) {
        // The back wall under a plank is in its shadow; the shadow fades before the next plank.
        shade(c, CGRectMake(0, 0, 40, 64), 0.55, 0.0, CGPointMake(0, 6), CGPointMake(0, 34));
        shade(c, CGRectMake(0, 0, 40, 64), 0.30, 0.0, CGPointMake(0, 0), CGPointMake(40, 0));
    }));
    return *image;
}

UIImageRef logo() {
    static const auto* image = new UIImageRef(drawn({72, 72}, false, [](const CGContextRef& c) {
        // Pressed in: a light copy one point below, a dark one on top.
        for (int pass = 0; pass < 2; ++pass) {
            const CGFloat dy = pass == 0 ? 1 : 0;
            if (pass == 0) {
                CGContextSetRGBStrokeColor(c, 1, 0.92, 0.8, 0.35);
                CGContextSetRGBFillColor(c, 1, 0.92, 0.8, 0.35);
            } else {
                CGContextSetRGBStrokeColor(c, 0.25, 0.12, 0.04, 0.55);
                CGContextSetRGBFillColor(c, 0.25, 0.12, 0.04, 0.55);
            }
            CGContextSetLineWidth(c, 3);
            // Even one point lower and with half the line width added, the ring ends at 70.5 and
            // stays inside the 72-point image.
            CGContextAddEllipseInRect(c, CGRectMake(4, 4 + dy, 64, 64));
            CGContextStrokePath(c);
            // An open book: two pages meeting at a spine.
            CGContextMoveToPoint(c, 36, 28 + dy);
            CGContextAddCurveToPoint(c, 30, 23 + dy, 22, 22 + dy, 16, 24 + dy);
            CGContextAddLineToPoint(c, 16, 48 + dy);
            CGContextAddCurveToPoint(c, 22, 46 + dy, 30, 47 + dy, 36, 52 + dy);
            // The right page mirrors the left about x = 36, so a change to one side needs its twin
            // on the other.
            CGContextAddCurveToPoint(c, 42, 47 + dy, 50, 46 + dy, 56, 48 + dy);
            CGContextAddLineToPoint(c, 56, 24 + dy);
            CGContextAddCurveToPoint(c, 50, 22 + dy, 42, 23 + dy, 36, 28 + dy);
            CGContextClosePath(c);
            CGContextFillPath(c);
        }
    }));
    return *image;
}

UIImageRef plank(CGFloat width, CGFloat height) {
    return drawn({width, height}, false, [width, height](const CGContextRef& c) {
        const CGFloat top = std::round(height * 0.28);   // the upper face, seen from above
        const CGFloat lip = std::round(height * 0.16);   // the dark underside
        // Takes what the rounded parts leave, so the three always add up to the height: 25 gives
        // 7, 14 and 4.
        const CGFloat front = height - top - lip;
        // Upper face: lighter towards the back.
        for (int y = 0; y < static_cast<int>(top); ++y) {
            // The test avoids dividing by zero when the upper face is a single row.
            const double t = top > 1 ? y / (top - 1) : 1;
            fillArtworkRect(c, CGRectMake(0, y, width, 1), 176 + 18 * t, 121 + 14 * t, 70 + 10 * t);
        }
        // Front: grain along the length.
        for (int y = 0; y < static_cast<int>(front); ++y) {
            // Steps through the grain nine units per row, so a front of 14 rows samples 0 to 117
            // of the 128 and shows several rings.
            const double g = grain(y * 9.0);
            fillArtworkRect(c, CGRectMake(0, top + y, width, 1), 146 + 12 * g, 92 + 9 * g, 48 + 5 * g);
        }
        // Drawn over the first front row, so it must come after the loop.
        fillArtworkRect(c, CGRectMake(0, top, width, 1), 255, 236, 200, 0.55);  // the lit edge
        shade(c, CGRectMake(0, top, width, front), 0.0, 0.18, CGPointMake(0, top), CGPointMake(0, top + front));
        fillArtworkRect(c, CGRectMake(0, top + front, width, lip), 70, 40, 18);
        shade(c, CGRectMake(0, top + front, width, lip), 0.0, 0.35, CGPointMake(0, top + front), CGPointMake(0, height));
    });
}

namespace {
UIImageRef namedOr(const char* name, CGSize size, const std::function<void(const CGContextRef&)>& draw) {
    if (auto image = UIImage::imageNamed(name)) return image;
    return drawn(size, false, draw);
}
}  // namespace

UIImageRef searchIcon() {
    static const auto* image = new UIImageRef(namedOr("SearchIcon.png", {14, 14}, [](const CGContextRef& c) {
        CGContextSetRGBStrokeColor(c, 0.45, 0.45, 0.47, 1);
        CGContextSetLineWidth(c, 1.6);
        CGContextAddEllipseInRect(c, CGRectMake(1, 1, 8.5, 8.5));
        CGContextStrokePath(c);
        CGContextSetLineWidth(c, 2.2);
        CGContextSetLineCap(c, kCGLineCapRound);
        // Starts at the ring's outer edge on the diagonal, about 8.8, so the handle does not show
        // inside the glass.
        CGContextMoveToPoint(c, 8.8, 8.8);
        CGContextAddLineToPoint(c, 12.8, 12.8);
        CGContextStrokePath(c);
    }));
    return *image;
}

UIImageRef searchBackground() {
    static const auto* image = new UIImageRef(namedOr("SearchBackground.png", {31, 31}, [](const CGContextRef&) {
        auto outer = UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRectMake(0.5, 0.5, 30, 30), 15);
        UIColor::colorWithRed_green_blue_alpha(0.55, 0.55, 0.57, 1)->setFill();
        outer->fill();
        // Set slightly low in the outer shape, which leaves a rim of 1.5 points above and 0.5
        // below.
        auto inner = UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRectMake(1.5, 2, 28, 28), 14);
        UIColor::colorWithWhite_alpha(1, 1)->setFill();
        inner->fill();
    }));
    return *image;
}

UIImageRef navButton(bool compact) {
    const CGFloat h = compact ? 24 : 30;
    auto draw = [h](const CGContextRef& c) {
        // The half-point inset puts the one-point outline on whole points, filling the width of
        // 11.
        auto face = UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRectMake(0.5, 0.5, 10, h - 1), 4);
        CGContextSaveGState(c);
        face->addClip();
        shade(c, CGRectMake(0, 0, 11, h), 0.15, 0.45, CGPointMake(0, 0), CGPointMake(0, h));
        // Lifts the clip before the outline is stroked; otherwise its outer half would be cut off.
        CGContextRestoreGState(c);
        UIColor::colorWithWhite_alpha(0, 0.45)->setStroke();
        face->setLineWidth(1);
        face->stroke();
    };
    if (compact) {
        // Each size has its own static, since a shared one would keep whichever size was asked for
        // first.
        static const auto* image = new UIImageRef(namedOr("nav-button-iPhone-Landscape.png", {11, 24}, draw));
        return *image;
    }
    static const auto* image = new UIImageRef(namedOr("nav-button.png", {11, 30}, draw));
    return *image;
}

}  // namespace QVBookshelfArtwork
