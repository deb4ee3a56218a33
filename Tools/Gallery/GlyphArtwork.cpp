#include "Gallery/GlyphArtwork.h"

#include <cmath>

#include "Gallery/Artwork.h"
#include "UIKit/NSAttributedString.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"

namespace GlyphArtwork {
namespace {

using namespace ::Artwork;

// The critics icons are designed on a 16-point square; the large forms are the same drawing four
// times as big, so that drawn at a quarter of their size they match the normal ones pixel for pixel.
constexpr CGFloat kIconSize = 16;
constexpr CGFloat kGiantFactor = 4;

// A star of `points` tips around `c`.
std::shared_ptr<UIBezierPath> glyphStar(CGPoint c, int points, CGFloat outer, CGFloat inner, double turn = 0) {
    auto path = UIBezierPath::bezierPath();
    for (int i = 0; i < 2 * points; ++i) {
        const double a = -M_PI / 2 + turn + i * M_PI / points;
        const CGFloat r = i % 2 ? inner : outer;
        const CGPoint p{c.x + r * std::cos(a), c.y + r * std::sin(a)};
        if (i == 0) path->moveToPoint(p);
        else path->addLineToPoint(p);
    }
    path->closePath();
    return path;
}

void radialFill(const std::shared_ptr<UIBezierPath>& shape, CGPoint light, CGFloat radius, const UIColorRef& inner,
                const UIColorRef& outer) {
    const CGContextRef c = UIGraphicsGetCurrentContext();
    CGContextSaveGState(c);
    shape->addClip();
    auto gradient = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), {inner->CGColor(), outer->CGColor()}, nullptr);
    CGContextDrawRadialGradient(c, gradient, light, 0, light, radius, kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
    CGContextRestoreGState(c);
}

// A ripe tomato with its calyx, filling the 16-point square.
void drawFresh() {
    auto body = UIBezierPath::bezierPathWithOvalInRect(CGRectMake(1.2, 3.4, 13.6, 11.8));
    radialFill(body, {5.8, 7.2}, 10.5, rgb(255, 104, 74), rgb(196, 28, 18));
    body->setLineWidth(0.6);
    rgb(150, 18, 10, 0.8)->setStroke();
    body->stroke();
    // The shine on its shoulder.
    white(1, 0.55)->setFill();
    UIBezierPath::bezierPathWithOvalInRect(CGRectMake(3.6, 6.2, 3.2, 2.2))->fill();
    // Calyx and stem.
    auto calyx = glyphStar({8, 4.4}, 5, 3.9, 1.3);
    rgb(62, 150, 52)->setFill();
    calyx->fill();
    calyx->setLineWidth(0.4);
    rgb(34, 100, 30)->setStroke();
    calyx->stroke();
    fillRounded(CGRectMake(7.4, 0.8, 1.2, 3), 0.6, rgb(52, 120, 44));
}

// A squashed, spattered green splat.
void drawRotten() {
    auto splat = UIBezierPath::bezierPath();
    // Uneven lobes, fixed so that every run draws the same icon.
    constexpr CGFloat kLobes[] = {7.4, 4.6, 6.8, 5.0, 7.6, 4.4, 6.4, 5.2, 7.2, 4.8, 6.9, 4.5};
    constexpr int kCount = sizeof kLobes / sizeof kLobes[0];
    const CGPoint c{8, 8.6};
    for (int i = 0; i <= kCount; ++i) {
        const double a = -M_PI / 2 + i * 2 * M_PI / kCount;
        const double mid = a - M_PI / kCount;
        const CGFloat r = kLobes[i % kCount];
        const CGPoint p{c.x + r * std::cos(a), c.y + r * std::sin(a)};
        if (i == 0) {
            splat->moveToPoint(p);
            continue;
        }
        // Each lobe bulges out a little between its tips.
        const CGFloat rm = (r + kLobes[(i - 1) % kCount]) / 2 + 0.9;
        splat->addQuadCurveToPoint_controlPoint(p, {c.x + rm * std::cos(mid), c.y + rm * std::sin(mid)});
    }
    splat->closePath();
    radialFill(splat, {6.4, 6.8}, 9, rgb(164, 206, 86), rgb(86, 140, 40));
    splat->setLineWidth(0.6);
    rgb(58, 100, 26, 0.9)->setStroke();
    splat->stroke();
    // Drops thrown off and darker spots.
    fillCircle({14.6, 3.4}, 0.9, rgb(110, 160, 52));
    fillCircle({1.6, 14.2}, 0.8, rgb(110, 160, 52));
    fillCircle({9.8, 10.6}, 1.3, rgb(74, 122, 34, 0.8));
    fillCircle({6.2, 11.4}, 0.8, rgb(74, 122, 34, 0.8));
}

// A golden seal holding a small tomato.
void drawCertified() {
    auto seal = glyphStar({8, 8}, 12, 7.9, 6.7);
    seal->setLineJoinStyle(kCGLineJoinRound);
    radialFill(seal, {6, 5.5}, 10, rgb(255, 222, 110), rgb(214, 146, 26));
    seal->setLineWidth(0.5);
    rgb(160, 100, 10)->setStroke();
    seal->stroke();
    fillCircle({8, 8}, 5.6, white(1));
    const CGContextRef c = UIGraphicsGetCurrentContext();
    CGContextSaveGState(c);
    CGContextTranslateCTM(c, 3.1, 3.2);
    CGContextScaleCTM(c, 0.61, 0.61);
    drawFresh();
    CGContextRestoreGState(c);
}

Image icon(void (*draw)(), CGFloat factor) {
    return {{kIconSize * factor, kIconSize * factor}, [draw, factor] {
                const CGContextRef c = UIGraphicsGetCurrentContext();
                CGContextSaveGState(c);
                CGContextScaleCTM(c, factor, factor);
                draw();
                CGContextRestoreGState(c);
            }};
}

// A content-rating tag: the rating's letters in an outlined box, 13 points high, in black.
Image ratingTag(const std::string& text) {
    const NSAttributes attributes{{NSFontAttributeName, Value(UIFont::boldSystemFontOfSize(8.5))},
                                  {NSForegroundColorAttributeName, Value(UIColor::blackColor())}};
    const CGSize textSize = NSStringDrawing::sizeWithAttributes(text, attributes);
    const CGFloat width = std::ceil(textSize.width) + 8;
    constexpr CGFloat kHeight = 13;
    return {{width, kHeight}, [=] {
                strokeRounded(CGRectMake(0.5, 0.5, width - 1, kHeight - 1), 2.5, 1, UIColor::blackColor());
                NSStringDrawing::drawAtPoint_withAttributes(
                    text, {(width - textSize.width) / 2, (kHeight - textSize.height) / 2}, attributes);
            }};
}

Images glyphs() {
    Images all;
    all["g_dark"] = ratingTag("G");
    all["pg_dark"] = ratingTag("PG");
    all["pg13_dark"] = ratingTag("PG-13");
    all["r_dark"] = ratingTag("R");
    all["nr_dark"] = ratingTag("NR");
    const struct {
        const char* name;
        void (*draw)();
    } icons[] = {{"rottenTomatoesFresh", drawFresh}, {"rottenTomatoesRotten", drawRotten}, {"rottenTomatoesCertified", drawCertified}};
    for (const auto& i : icons) {
        all[i.name] = icon(i.draw, 1);
        all[std::string(i.name) + "Giant"] = icon(i.draw, kGiantFactor);
    }
    return all;
}

}  // namespace

std::vector<std::string> imageNames() { return names(glyphs()); }

bool writeAll(const std::string& directory, std::string* error) { return writeImages(glyphs(), directory, error); }

}  // namespace GlyphArtwork
