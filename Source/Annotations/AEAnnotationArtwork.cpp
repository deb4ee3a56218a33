/*
 * Supplies annotation images by name and keeps each one after its first use. A name is looked up
 * in a locked map, then among the bundled images, and last parsed by draw, which hands the width,
 * variant or theme it finds to one of four drawing functions. Those open an image context of their
 * own, draw with CoreGraphics and close it through endImageContext, so begin and end stay paired.
 * The shapes come from fixed arithmetic without random numbers, so a redrawn image matches the
 * earlier one.
 */
#include "Annotations/AEAnnotationArtwork.h"

#include <cmath>
#include <map>
#include <mutex>
#include <string_view>

#include "Annotations/AEAnnotationTheme.h"
#include "CoreGraphics/CGContext.h"
#include "QuartzCore/CATransaction.h"
#include "UIKit/UIGraphics.h"

namespace {

// A small deterministic wobble, so every variant has its own hand-drawn edge.
double wobble(int variant, int salt, double x) {
    const double a = 0.9 + 0.23 * variant + 0.07 * salt;
    // The two sines add up to at most 1.5 in either direction. The margins in addStrokePath and
    // drawUnderline rest on that bound, so larger factors here need more room there.
    return std::sin(x * a * 0.11 + variant * 1.7 + salt) * 0.6 + std::sin(x * a * 0.037 + variant * 0.9) * 0.9;
}

// A marker stroke's outline: slanted, rounded ends and gently wavering edges.
void addStrokePath(const CGContextRef& c, CGFloat w, CGFloat h, int variant) {
    // With h at 32 the edges run at 2.5 and 30, so a wobble of up to 1.5 keeps the outline between
    // 1 and 31.5.
    const CGFloat top = 2.5, bottom = h - 2.0;
    const CGFloat slant = 3 + variant;  // the chisel tip leans a little more in each variant
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, 7 + slant, top + wobble(variant, 1, 0));
    // The top edge runs left to right and the bottom edge comes back right to left, which makes
    // one closed outline. For a width of 100 the top is sampled at 12, 18 and so on to 84, and the
    // bottom from 86 down to 14. Salts 1 and 2 give the two edges different waves.
    for (CGFloat x = 12; x < w - 10; x += 6) CGContextAddLineToPoint(c, x, top + wobble(variant, 1, x));
    CGContextAddCurveToPoint(c, w - 1, top + 1, w + 0.5, bottom - 6, w - 5 - slant, bottom + wobble(variant, 2, w));
    for (CGFloat x = w - 14; x > 12; x -= 6) CGContextAddLineToPoint(c, x, bottom + wobble(variant, 2, x));
    // Ends on the exact point the path began with, wobble included, so closing it adds no visible
    // edge.
    CGContextAddCurveToPoint(c, 1, bottom - 1, -0.5, top + 6, 7 + slant, top + wobble(variant, 1, 0));
    CGContextClosePath(c);
}

// White on a transparent ground, with the shape carried by the alpha. Half of the 2.5 point rim
// lies outside the outline and stays faint, while the solid fill covers the inner half.
UIImageRef drawMask(CGFloat w, int variant) {
    const CGFloat h = AEAnnotationArtwork::kHighlightHeight;
    UIGraphicsBeginImageContextWithOptions({w, h}, false, AEAnnotationArtwork::kScale);
    const CGContextRef c = UIGraphicsGetCurrentContext();
    // A soft rim: the outline stroked wide and faint, then filled solid.
    CGContextSetGrayStrokeColor(c, 1, 0.35);
    CGContextSetLineWidth(c, 2.5);
    addStrokePath(c, w, h, variant);
    CGContextStrokePath(c);
    CGContextSetGrayFillColor(c, 1, 1);
    // Stroking used up the current path, so it is built again. The wobble is deterministic, hence
    // the fill meets the rim exactly.
    addStrokePath(c, w, h, variant);
    CGContextFillPath(c);
    return AEAnnotationArtwork::endImageContext();
}

// Draws rows of broken streaks that vary with the row number k and the variant, so the pattern
// looks irregular but is the same each time.
UIImageRef drawStriations(CGFloat w, int variant) {
    const CGFloat h = AEAnnotationArtwork::kHighlightHeight;
    UIGraphicsBeginImageContextWithOptions({w, h}, false, AEAnnotationArtwork::kScale);
    const CGContextRef c = UIGraphicsGetCurrentContext();
    CGContextSetLineCap(c, kCGLineCapRound);
    // Streaks along the stroke, as the felt leaves them: thin, of uneven strength and length.
    int k = 0;
    // With a height of 32 this gives ten rows, from 4 to 28.75.
    for (CGFloat y = 4; y < h - 3; y += 2.75, ++k) {
        // The sine is mapped to 0 to 1 first, so the strength stays between 0.25 and 0.45.
        const double strength = 0.25 + 0.2 * (0.5 + 0.5 * std::sin(k * 2.3 + variant));
        CGContextSetGrayStrokeColor(c, 1, strength);
        CGContextSetLineWidth(c, 0.8 + 0.4 * ((k + variant) % 3));
        CGFloat x = 4 + 9 * ((k * 7 + variant * 3) % 5);
        // Each round moves x on by at least the 6 point gap, so the loop ends. Example for variant
        // 1, row 0, width 442: x starts at 31, the length is 40 + 37 * 4 = 188, the streak ends at
        // 219 and the next begins at 230.
        while (x < w - 4) {
            const CGFloat len = 40 + 37 * ((k * 3 + variant + int(x)) % 7);
            // Cuts the last streak short, 4 points before the right edge.
            const CGFloat end = std::min<CGFloat>(w - 4, x + len);
            CGContextBeginPath(c);
            CGContextMoveToPoint(c, x, y + wobble(variant, k, x) * 0.3);
            CGContextAddLineToPoint(c, end, y + wobble(variant, k, end) * 0.3);
            CGContextStrokePath(c);
            x = end + 6 + 5 * ((k + variant) % 4);
        }
    }
    return AEAnnotationArtwork::endImageContext();
}

UIImageRef drawUnderline(int variant, bool night) {
    const CGFloat w = AEAnnotationArtwork::kUnderlineWidth, h = AEAnnotationArtwork::kUnderlineHeight;
    UIGraphicsBeginImageContextWithOptions({w, h}, false, AEAnnotationArtwork::kScale);
    const CGContextRef c = UIGraphicsGetCurrentContext();
    // Red ink by day, a lighter coral at night so it stands out on dark paper.
    if (night) CGContextSetRGBStrokeColor(c, 1.0, 0.47, 0.42, 0.95);
    else CGContextSetRGBStrokeColor(c, 0.80, 0.16, 0.13, 0.9);
    CGContextSetLineCap(c, kCGLineCapRound);
    // The widest line, 2.2 points for variant 3, reaches 1.1 from its centre. With the halved
    // wobble of at most 0.75 that is 1.85, which fits the 2 points on either side of the middle.
    CGContextSetLineWidth(c, 1.6 + 0.2 * variant);
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, 1.5, h / 2 + wobble(variant, 3, 0) * 0.5);
    for (CGFloat x = 6; x <= w - 1.5; x += 6) CGContextAddLineToPoint(c, x, h / 2 + wobble(variant, 3, x) * 0.5);
    CGContextStrokePath(c);
    return AEAnnotationArtwork::endImageContext();
}

UIImageRef drawMarginNote(const AEAnnotationTheme& theme) {
    const CGFloat s = AEAnnotationArtwork::kMarginNoteSize;
    UIGraphicsBeginImageContextWithOptions({s, s}, false, AEAnnotationArtwork::kScale);
    const CGContextRef c = UIGraphicsGetCurrentContext();
    const CGFloat fold = 7;
    const CGRect card = CGRectMake(3, 2.5, s - 6, s - 6);
    // Filling and stroking each use up the path, so the outline is a lambda that can be replayed.
    // It leaves out the bottom right corner, where the flap is drawn later.
    auto outline = [&] {
        CGContextBeginPath(c);
        CGContextMoveToPoint(c, CGRectGetMinX(card), CGRectGetMinY(card));
        CGContextAddLineToPoint(c, CGRectGetMaxX(card), CGRectGetMinY(card));
        CGContextAddLineToPoint(c, CGRectGetMaxX(card), CGRectGetMaxY(card) - fold);
        CGContextAddLineToPoint(c, CGRectGetMaxX(card) - fold, CGRectGetMaxY(card));
        CGContextAddLineToPoint(c, CGRectGetMinX(card), CGRectGetMaxY(card));
        CGContextClosePath(c);
    };
    // A small note card with a turned-up corner and a shadow beneath it.
    CGContextSaveGState(c);
    CGContextSetShadowWithColor(c, {0, 1}, 2, UIColor::colorWithWhite_alpha(0, theme.invertedContent() ? 0.6 : 0.35)->CGColor());
    CGContextSetFillColorWithColor(c, theme.noteBackgroundBottomColor()->CGColor());
    outline();
    CGContextFillPath(c);
    CGContextRestoreGState(c);
    CGContextSetFillColorWithColor(c, theme.noteBackgroundTopColor()->CGColor());
    CGContextFillRect(c, CGRectMake(card.origin.x, card.origin.y, card.size.width - fold, card.size.height * 0.45));
    CGContextSetStrokeColorWithColor(c, theme.noteOuterStrokeColor()->CGColor());
    CGContextSetLineWidth(c, 1);
    // Stroked after the upper band is filled, so the band does not cover the inner half of the
    // edge.
    outline();
    CGContextStrokePath(c);
    // The corner.
    CGContextSetFillColorWithColor(c, theme.noteBackgroundTopColor()->CGColor());
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, CGRectGetMaxX(card), CGRectGetMaxY(card) - fold);
    CGContextAddLineToPoint(c, CGRectGetMaxX(card) - fold, CGRectGetMaxY(card) - fold);
    CGContextAddLineToPoint(c, CGRectGetMaxX(card) - fold, CGRectGetMaxY(card));
    CGContextClosePath(c);
    CGContextFillPath(c);
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, CGRectGetMaxX(card), CGRectGetMaxY(card) - fold);
    CGContextAddLineToPoint(c, CGRectGetMaxX(card) - fold, CGRectGetMaxY(card) - fold);
    CGContextAddLineToPoint(c, CGRectGetMaxX(card) - fold, CGRectGetMaxY(card));
    CGContextStrokePath(c);
    // Writing on it.
    CGContextSetStrokeColorWithColor(c, UIColor::colorWithWhite_alpha(theme.invertedContent() ? 1 : 0, 0.45)->CGColor());
    CGContextSetLineCap(c, kCGLineCapRound);
    CGContextSetLineWidth(c, 1.2);
    const CGFloat left = card.origin.x + 3;
    // Each entry is a y position and a length. The card is 18 points wide, so the lengths are 12,
    // 10 and 5, and the last line ends at x 11, short of the flap that begins at 14.
    const CGFloat lines[3][2] = {{card.origin.y + 4.5, card.size.width - 6}, {card.origin.y + 8.5, card.size.width - 8},
                                 {card.origin.y + 12.5, card.size.width - fold - 6}};
    for (const auto& l : lines) {
        CGContextBeginPath(c);
        CGContextMoveToPoint(c, left, l[0]);
        CGContextAddLineToPoint(c, left + l[1], l[0]);
        CGContextStrokePath(c);
    }
    return AEAnnotationArtwork::endImageContext();
}

// Strips the prefix on a match and leaves s untouched otherwise, so the caller can try one
// alternative after another. A string shorter than the prefix simply fails to match.
bool consume(std::string_view& s, std::string_view prefix) {
    if (s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    return true;
}

// A digit from `low` to `high` alone, or nothing.
int variantOf(std::string_view s, char low, char high) { return s.size() == 1 && s[0] >= low && s[0] <= high ? s[0] - '0' : 0; }

// Reads the name from the front, piece by piece, and gives nullptr as soon as a piece does not
// fit. "AEHighlightMask_100-1" loses "AEHighlight", "Mask", "_100" and "-", which leaves "1": a
// mask 100 points wide in variant 1.
UIImageRef draw(const std::string& name) {
    std::string_view s = name;
    if (consume(s, "AEHighlight")) {
        const bool mask = consume(s, "Mask");
        if (!mask && !consume(s, "Striations")) return nullptr;
        std::string suffix;
        if (consume(s, "_100")) suffix = "_100";
        else if (consume(s, "_442")) suffix = "_442";
        if (!consume(s, "-")) return nullptr;
        // What is left must be a single digit, so trailing text also makes the name unknown. Zero
        // stands for no match, which is why variants start at 1.
        const int variant = variantOf(s, '1', '4');
        if (!variant) return nullptr;
        const CGFloat w = AEAnnotationArtwork::widthForSizeSuffix(suffix);
        return mask ? drawMask(w, variant) : drawStriations(w, variant);
    }
    if (consume(s, "AEUnderline-")) {
        // The size check comes first because substr(1) throws on an empty string. For "3-Night"
        // the tail matches and the digit before it is the variant.
        const bool night = s.size() > 1 && s.substr(1) == "-Night";
        const int variant = variantOf(night ? s.substr(0, 1) : s, '1', '3');
        return variant ? drawUnderline(variant, night) : nullptr;
    }
    if (consume(s, "AEMarginNote")) {
        const bool night = s.size() > 6 && s.substr(s.size() - 6) == "-Night";
        if (night) s.remove_suffix(6);
        // The position in this list is the style number passed to the theme lookup, so the order
        // must not change. Index 0 takes the separate underline theme.
        static const char* const kColors[] = {"Underline", "Green", "Blue", "Yellow", "Pink", "Purple"};
        for (int style = 0; style <= 5; ++style) {
            if (s != kColors[style]) continue;
            const AEAnnotationThemeRef theme = style == 0 ? AEAnnotationTheme::underlineTheme(night)
                                                          : AEAnnotationTheme::themeForAnnotationStyle_invertedContent(style, night);
            return drawMarginNote(*theme);
        }
    }
    return nullptr;
}

}  // namespace

// Pops the context that the caller began. It must be called once for each begin, or later drawing
// would land in the wrong context.
UIImageRef AEAnnotationArtwork::endImageContext() {
    return UIGraphicsGetImageAndEndImageContext();
}

void AEAnnotationArtwork::withoutActions(const std::function<void()>& changes) {
    CATransaction::begin();
    // Applies to the innermost transaction, so it has to follow begin and precede the changes. An
    // enclosing transaction keeps its own setting.
    CATransaction::setDisableActions(true);
    changes();
    CATransaction::commit();
}

CGFloat AEAnnotationArtwork::widthForSizeSuffix(const std::string& suffix) {
    if (suffix == "_100") return 100;
    if (suffix == "_442") return 442;
    // Any other suffix gets the full width, not just the empty one.
    return 1024;
}

UIImageRef AEAnnotationArtwork::imageNamed(const std::string& name) {
    static std::mutex mutex;
    // Allocated once and not freed, so the images outlive static destruction and remain usable by
    // threads still running at exit.
    static auto* drawn = new std::map<std::string, UIImageRef>();
    {
        // The lock is released before loading and drawing, so a slow image does not hold up
        // lookups of others.
        std::lock_guard lock(mutex);
        if (auto it = drawn->find(name); it != drawn->end()) return it->second;
    }
    UIImageRef image = UIImage::imageNamed(name);
    if (!image) image = draw(name);
    // A failure is not stored, so an unknown name goes through the bundle and the parser again on
    // each request.
    if (!image) return nullptr;
    std::lock_guard lock(mutex);
    // Two threads may have made the same image at once. emplace keeps the one stored first, and
    // both callers get that one.
    return drawn->emplace(name, image).first->second;
}
