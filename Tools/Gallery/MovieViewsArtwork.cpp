#include "Gallery/MovieViewsArtwork.h"

#include <cmath>
#include <functional>

#include "Gallery/Artwork.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIGraphics.h"

namespace MovieViewsArtwork {
namespace {

using Artwork::fillRounded;
using Artwork::rgb;
using Artwork::strokeRounded;
using Artwork::white;

constexpr double kPi = 3.14159265358979323846;
// The corner of an app icon on a 64-point square.
constexpr CGFloat kIconRadius = 14;

// The glyphs are drawn in this faint white on the dark card.
UIColorRef glyphColor() { return white(1, 0.2); }

// A store item that has no artwork: a dark card with a faint frame, and a glyph of its kind drawn
// into the square in the middle.
Artwork::Image placeholder(CGSize size, CGFloat radius, std::function<void(CGRect glyph)> glyph) {
    return {size, [size, radius, glyph] {
                const CGContextRef c = UIGraphicsGetCurrentContext();
                const CGRect card = CGRectMake(0, 0, size.width, size.height);
                CGContextSaveGState(c);
                UIBezierPath::bezierPathWithRoundedRect_cornerRadius(card, radius)->addClip();
                auto gradient = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), {white(0.2)->CGColor(), white(0.12)->CGColor()}, nullptr);
                CGContextDrawLinearGradient(c, gradient, CGPointMake(0, 0), CGPointMake(0, size.height), 0);
                CGContextRestoreGState(c);
                strokeRounded(CGRectInset(card, 0.5, 0.5), radius, 1, white(1, 0.08));
                const CGFloat side = std::round(std::min(size.width, size.height) * 0.5);
                glyph(CGRectMake(std::round((size.width - side) / 2), std::round((size.height - side) / 2), side, side));
            }};
}

// An open book seen from above.
void book(CGRect r) {
    const CGFloat midX = CGRectGetMidX(r), top = r.origin.y + r.size.height * 0.2, bottom = CGRectGetMaxY(r) - r.size.height * 0.15;
    for (int side : {-1, 1}) {
        auto page = UIBezierPath::bezierPath();
        const CGFloat outer = midX + side * r.size.width * 0.5;
        page->moveToPoint({midX, top + 2});
        page->addQuadCurveToPoint_controlPoint({outer, top}, {midX + side * r.size.width * 0.25, top - 3});
        page->addLineToPoint({outer, bottom - 2});
        page->addQuadCurveToPoint_controlPoint({midX, bottom}, {midX + side * r.size.width * 0.25, bottom - 5});
        page->closePath();
        glyphColor()->setFill();
        page->fill();
    }
}

// A record with its label and hole.
void album(CGRect r) {
    const CGPoint c{CGRectGetMidX(r), CGRectGetMidY(r)};
    const CGFloat radius = r.size.width / 2;
    Artwork::fillCircle(c, radius, glyphColor());
    auto groove = UIBezierPath::bezierPathWithOvalInRect(CGRectInset(r, radius * 0.28, radius * 0.28));
    groove->setLineWidth(1);
    white(0.15)->setStroke();
    groove->stroke();
    Artwork::fillCircle(c, radius * 0.32, white(1, 0.25));
    Artwork::fillCircle(c, radius * 0.08, white(0.15));
}

// Four rounded tiles, the way an app shows on a home screen.
void app(CGRect r) {
    const CGFloat gap = r.size.width * 0.12, tile = (r.size.width - gap) / 2;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            fillRounded(CGRectMake(r.origin.x + column * (tile + gap), r.origin.y + row * (tile + gap), tile, tile), tile * 0.28,
                        glyphColor());
}

// A television with its antenna.
void tv(CGRect r) {
    const CGRect screen = CGRectMake(r.origin.x, r.origin.y + r.size.height * 0.28, r.size.width, r.size.height * 0.62);
    fillRounded(screen, 3, glyphColor());
    fillRounded(CGRectInset(screen, 3, 3), 2, white(0.15));
    auto antenna = UIBezierPath::bezierPath();
    const CGPoint base{CGRectGetMidX(r), screen.origin.y};
    antenna->moveToPoint({base.x - r.size.width * 0.22, r.origin.y + 1});
    antenna->addLineToPoint(base);
    antenna->addLineToPoint({base.x + r.size.width * 0.22, r.origin.y + 1});
    antenna->setLineWidth(1.5);
    antenna->setLineCapStyle(kCGLineCapRound);
    glyphColor()->setStroke();
    antenna->stroke();
}

// Headphones: a book read aloud.
void audiobook(CGRect r) {
    auto band = UIBezierPath::bezierPath();
    const CGPoint c{CGRectGetMidX(r), CGRectGetMidY(r) + r.size.height * 0.08};
    band->addArcWithCenter_radius_startAngle_endAngle_clockwise(c, r.size.width * 0.42, kPi, 2 * kPi, true);
    band->setLineWidth(r.size.width * 0.1);
    glyphColor()->setStroke();
    band->stroke();
    const CGFloat cupW = r.size.width * 0.22, cupH = r.size.height * 0.36;
    fillRounded(CGRectMake(r.origin.x, c.y - 1, cupW, cupH), cupW * 0.4, glyphColor());
    fillRounded(CGRectMake(CGRectGetMaxX(r) - cupW, c.y - 1, cupW, cupH), cupW * 0.4, glyphColor());
}

// The icon shape apps are cut to: opaque inside the rounded square, clear outside.
Artwork::Image appMask() {
    return {{64, 64}, [] { fillRounded(CGRectMake(0, 0, 64, 64), kIconRadius, white(1)); }};
}

// A review's speech bubble, stretched between its corners: the body ends 20 points above the
// bottom, its tail pointing down at the critic's line in the right cap (which the cell keeps 101
// points wide, the bottom cap 28 points high).
Artwork::Image reviewBubble() {
    return {{110, 37}, [] {
                const CGRect body = CGRectMake(0.5, 0.5, 109, 16.5);
                auto shape = UIBezierPath::bezierPathWithRoundedRect_cornerRadius(body, 7);
                // The tail, in the right cap's left part.
                shape->moveToPoint({12, CGRectGetMaxY(body) - 0.5});
                shape->addLineToPoint({14, 25});
                shape->addLineToPoint({24, CGRectGetMaxY(body) - 0.5});
                shape->closePath();
                white(0.13)->setFill();
                shape->fill();
                // The frame, outlining body and tail as one.
                auto outline = UIBezierPath::bezierPath();
                const CGFloat b = CGRectGetMaxY(body), r = 7;
                outline->moveToPoint({24, b});
                outline->addLineToPoint({CGRectGetMaxX(body) - r, b});
                outline->addQuadCurveToPoint_controlPoint({CGRectGetMaxX(body), b - r}, {CGRectGetMaxX(body), b});
                outline->addLineToPoint({CGRectGetMaxX(body), 0.5 + r});
                outline->addQuadCurveToPoint_controlPoint({CGRectGetMaxX(body) - r, 0.5}, {CGRectGetMaxX(body), 0.5});
                outline->addLineToPoint({0.5 + r, 0.5});
                outline->addQuadCurveToPoint_controlPoint({0.5, 0.5 + r}, {0.5, 0.5});
                outline->addLineToPoint({0.5, b - r});
                outline->addQuadCurveToPoint_controlPoint({0.5 + r, b}, {0.5, b});
                outline->addLineToPoint({12, b});
                outline->addLineToPoint({14, 25});
                outline->closePath();
                outline->setLineWidth(1);
                white(1, 0.16)->setStroke();
                outline->stroke();
            }};
}

// A small right-pointing chevron, 9 points high, in the light grey the buttons' text sits beside.
Artwork::Image chevron() {
    return {{6, 9}, [] {
                auto path = UIBezierPath::bezierPath();
                path->moveToPoint({1, 1});
                path->addLineToPoint({4.8, 4.5});
                path->addLineToPoint({1, 8});
                path->setLineWidth(1.5);
                path->setLineCapStyle(kCGLineCapRound);
                path->setLineJoinStyle(kCGLineJoinRound);
                white(0.68)->setStroke();
                path->stroke();
            }};
}

// The line under the reviews' navigation bar, in white (it is tinted when used).
Artwork::Image navBorder() {
    return {{1, 1}, [] {
                white(1)->setFill();
                UIRectFill(CGRectMake(0, 0, 1, 1));
            }};
}

Artwork::Images artworks() {
    return {
        {"poster_book_unavailable-60", placeholder({40, 60}, 0, book)},
        {"poster_album_unavailable-64", placeholder({64, 64}, 0, album)},
        {"poster_app_unavailable-64", placeholder({64, 64}, kIconRadius, app)},
        {"poster_tv_unavailable-64", placeholder({64, 64}, 0, tv)},
        {"poster_audiobook_unavailable-64", placeholder({64, 64}, 0, audiobook)},
        {"AppIconMaskRelated", appMask()},
        {"rottenTomatoesMessage", reviewBubble()},
        {"chevron_9", chevron()},
        {"rottentomatoes_nav_border", navBorder()},
    };
}

}  // namespace

std::vector<std::string> imageNames() { return Artwork::names(artworks()); }

bool writeAll(const std::string& directory, std::string* error) { return Artwork::writeImages(artworks(), directory, error); }

}  // namespace MovieViewsArtwork
