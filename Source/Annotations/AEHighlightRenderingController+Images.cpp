// The line images: marker strokes cut from the artwork in nine slices, filled with the theme's
// colours, and underlines. Pure functions of the line, the highlight and the day/night flag, so they
// may be made on any thread.
#include <algorithm>
#include <cmath>

#include "Annotations/AEAnnotationArtwork.h"
#include "Annotations/AEAnnotationTheme.h"
#include "Annotations/AEHighlightRenderingController.h"
#include "Annotations/AERandomSequence.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"

namespace {

// Positive insets shrink the rectangle and negative ones grow it; nothing is clamped. With the
// marker insets (top 1, left -11, bottom -4, right -11) a rectangle at (100, 50) of 200 by 20
// becomes (89, 51) of 222 by 23.
CGRect insetRect(CGRect r, UIEdgeInsets e) {
    return CGRectMake(r.origin.x + e.left, r.origin.y + e.top, r.size.width - e.left - e.right, r.size.height - e.top - e.bottom);
}

// Flips a top-left context so its origin is at the bottom left.
void flip(const CGContextRef& c, CGFloat height) {
    // Together the two steps map y to height - y. Applying them a second time with the same height
    // cancels the first, which the striation code relies on.
    CGContextScaleCTM(c, 1, -1);
    CGContextTranslateCTM(c, 0, -height);
}

// The result can be null, and callers then skip the colour fills.
AEAnnotationThemeRef fillTheme(const AEHighlight& highlight, bool inverted) {
    return AEAnnotationTheme::themeForAnnotationStyle_invertedContent(highlight.style(), inverted);
}

}  // namespace

UIEdgeInsets AEHighlightRenderingController::highlightInsets(bool underline) {
    // A marker stroke runs 11 points past the text at both ends; an underline ends with the text.
    return underline ? UIEdgeInsetsMake(0, 0, 0, 0) : UIEdgeInsetsMake(0, -11, 0, -11);
}

// Moves the top edge down 1 point and the bottom edge down 4, for markers and underlines alike, so
// a 20 point line gives a 23 point stroke.
UIEdgeInsets AEHighlightRenderingController::insetsForHighlight(const AEHighlight& highlight) {
    UIEdgeInsets e = highlightInsets(highlight.isUnderline());
    e.top += 1;
    e.bottom -= 4;
    return e;
}

// For vertical text each inset moves to another side: the marker's (1, -11, -4, -11) as top, left,
// bottom, right becomes (-11, -4, -11, 1). The rectangle and the number of lines have no
// influence.
UIEdgeInsets AEHighlightRenderingController::insetsForHighlight_lineRect_numberOfLines(const AEHighlight& highlight, CGRect, size_t) {
    const UIEdgeInsets e = insetsForHighlight(highlight);
    if (!highlight.vertical()) return e;
    return UIEdgeInsetsMake(e.right, e.bottom, e.left, e.top);
}

// The rectangle that the image covers on the page. Rendering also takes the layer's origin from
// here, so image and layer have to agree on it.
CGRect AEHighlightRenderingController::p_currentLineRectForLine_ofHighlight(const AEHighlightLine& line, const AEHighlight& highlight) {
    if (line.includesCapSpace()) return line.currentLineRect();
    return insetRect(line.currentLineRect(), insetsForHighlight(highlight));
}

// Uses the same insets as the current rectangle, so the distance between the two origins stays
// what the text layout gave. The texture offset along the line is computed from that distance.
CGRect AEHighlightRenderingController::p_fullLineRectForLine_ofHighlight(const AEHighlightLine& line, const AEHighlight& highlight) {
    if (line.includesCapSpace()) return line.fullLineRect();
    return insetRect(line.fullLineRect(), insetsForHighlight(highlight));
}

// Picks artwork number 1 to n from the line's position, so redrawing a line in the same place
// gives the same stroke. Mask and striations both ask with n = 4 and start a new sequence from the
// same seed, which gives them matching numbers. n must not be 0, as it is the divisor below.
unsigned AEHighlightRenderingController::p_variantForLine_outOf_isVertical(const AEHighlightLine& line, unsigned n, bool vertical) {
    // A single word has a fixed variant wherever it stands.
    if (n > 1 && line.isSingleWord()) return 2;
    // Takes the full line's start along the text and the current rectangle's position across it,
    // so two parts of one horizontal line at the same y share a variant. A sum of 151.6 gives seed
    // 151. The clamp keeps the conversion to a 32-bit integer defined for huge coordinates.
    const CGFloat sum = vertical ? CGRectGetMinY(line.fullLineRect()) + CGRectGetMinX(line.currentLineRect())
                                 : CGRectGetMinX(line.fullLineRect()) + CGRectGetMinY(line.currentLineRect());
    // Truncated towards zero, then taken as the C library takes an int given for an unsigned seed.
    const auto seed = static_cast<uint32_t>(static_cast<int32_t>(std::trunc(std::clamp<CGFloat>(sum, INT32_MIN, INT32_MAX))));
    AERandomSequence sequence(seed);
    // The cast to unsigned comes before the remainder, so a negative random value cannot give a
    // number below 1. A value of 10 with n = 4 gives 10 % 4 + 1 = 3.
    return static_cast<unsigned>(static_cast<uint32_t>(sequence.next()) % n) + 1;
}

// The width is that of the stroke, caps included and measured along the text. A 90 point line with
// 11 points added at each end is 112 wide and already takes "_442".
std::string AEHighlightRenderingController::sizeSuffixForWidth(CGFloat width) {
    if (width <= 100) return "_100";
    if (width <= 442) return "_442";
    return "";
}

std::string AEHighlightRenderingController::p_highlightMaskFileForHighlightLine_width_isVertical(const AEHighlightLine& line, CGFloat width,
                                                                                                bool vertical) {
    // A stroke 112 points wide with variant 3 gives "AEHighlightMask_442-3".
    return "AEHighlightMask" + sizeSuffixForWidth(width) + "-" + std::to_string(p_variantForLine_outOf_isVertical(line, 4, vertical));
}

std::string AEHighlightRenderingController::p_striationFileForHighlightLine_width_isVertical(const AEHighlightLine& line, CGFloat width,
                                                                                            bool vertical) {
    // Must use the same width steps and variant count as the mask, so that the striations belong
    // to the stroke they are laid on.
    return "AEHighlightStriations" + sizeSuffixForWidth(width) + "-" + std::to_string(p_variantForLine_outOf_isVertical(line, 4, vertical));
}

std::string AEHighlightRenderingController::p_underlineFileForHighlightLine_invertedContent_isVertical(const AEHighlightLine& line,
                                                                                                      bool inverted, bool vertical) {
    // Underlines have one size and separate night artwork, since they are drawn as they are and
    // not filled with a theme colour. A single word at night gives "AEUnderline-2-Night".
    return "AEUnderline-" + std::to_string(p_variantForLine_outOf_isVertical(line, 3, vertical)) + (inverted ? "-Night" : "");
}

// Maps page coordinates into a stroke space where the text runs left to right from the rectangle's
// corner. For a 20 by 200 vertical rectangle, direction 1 sends the local point (x, y) to (y, 20 -
// x) and direction 2 sends it to (y, x); both give a stroke 200 wide and 20 high.
AEHighlightRenderingController::TransformInfo AEHighlightRenderingController::p_transformInfoForRect_direction(CGRect rect, int direction) {
    const CGFloat w = rect.size.width;
    const CGAffineTransform a = CGAffineTransformMakeTranslation(-rect.origin.x, -rect.origin.y);
    CGAffineTransform m = CGAffineTransformIdentity;
    // These steps mirror the rotated result across the middle of the stroke, which is the whole
    // difference between directions 2 and 1. Each call puts its step in front of the earlier ones,
    // so the rotation below acts on a point first.
    if (direction == 2) {
        m = CGAffineTransformTranslate(m, 0, w / 2);
        m = CGAffineTransformScale(m, 1, -1);
        m = CGAffineTransformTranslate(m, 0, -w / 2);
    }
    if (direction == 1 || direction == 2) {
        m = CGAffineTransformRotate(m, -1.5707964f);
        m = CGAffineTransformTranslate(m, -w, 0);
    }
    // The inverse leaves out the move to the origin. It leads back to the rectangle's own corner,
    // where the bitmap starts, and not to the page.
    return {CGAffineTransformConcat(a, m), CGAffineTransformInvert(m)};
}

// Draws the mask artwork in nine slices: the corners keep their size, the edges stretch one way
// and the middle both ways. The context must already have its origin at the bottom left, since
// CGContextDrawImage puts the top of an image at the larger y.
void AEHighlightRenderingController::p_drawMaskImageForLine_ofHighlight_withTransformInfo_intoContext(const AEHighlightLine& line,
                                                                                                      const AEHighlight& highlight,
                                                                                                      const TransformInfo& info,
                                                                                                      const CGContextRef& c) {
    const CGRect k = CGRectApplyAffineTransform(p_currentLineRectForLine_ofHighlight(line, highlight), info.transform);
    const CGRect f = CGRectApplyAffineTransform(p_fullLineRectForLine_ofHighlight(line, highlight), info.transform);
    const UIImageRef art =
        AEAnnotationArtwork::imageNamed(p_highlightMaskFileForHighlightLine_width_isVertical(line, k.size.width, highlight.vertical()));
    if (!art || k.size.width <= 0 || k.size.height <= 0) return;
    const CGFloat s = art->scale();
    const CGImageRef& image = art->CGImage();
    const CGFloat wi = CGImageGetWidth(image), hi = CGImageGetHeight(image);
    // Caps are at most 30 by 6 points and at most half the stroke, so opposite caps cannot
    // overlap. A 222 by 23 stroke with artwork at scale 2 gets caps of 60 by 12 pixels. Under 2
    // points of height capH is 0 and the corner slices are empty.
    const CGFloat capW = s * std::min<CGFloat>(std::floor(k.size.width / 2), 30);
    const CGFloat capH = s * std::min<CGFloat>(std::floor(k.size.height / 2), 6);
    // The middle taken from the artwork is as long as the stroke needs, or as long as the artwork
    // allows, and is then stretched. With artwork 800 pixels wide, the 222 point stroke takes 444
    // - 120 = 324 pixels.
    const CGFloat midW = std::max<CGFloat>(std::min(s * k.size.width, wi) - 2 * capW, 0);
    // Across the stroke all the artwork between the caps is used and scaled to fit.
    const CGFloat midH = std::max<CGFloat>(hi - 2 * capH, 0);

    // From here on sizes are in points: the 60 by 12 pixel caps are 30 by 6 again, and inner is
    // 162 by 11.
    const CGFloat cw = capW / s, ch = capH / s;
    const CGRect inner = CGRectMake(cw, ch, k.size.width - 2 * cw, k.size.height - 2 * ch);
    const CGFloat maxX = CGRectGetMaxX(inner), maxY = CGRectGetMaxY(inner);
    struct Piece {
        CGRect source;  // pixels of the artwork, y down
        CGRect target;  // points, origin at the bottom left
    };
    // The four corners. The source counts y downwards and the target upwards, so the artwork's
    // bottom row, at capH + midH, goes to target y 0. The right corners are cut from the artwork's
    // own right edge, which keeps the stroke's end whatever the width.
    std::vector<Piece> pieces{
        {CGRectMake(0, capH + midH, capW, capH), CGRectMake(0, 0, cw, ch)},
        {CGRectMake(0, 0, capW, capH), CGRectMake(0, maxY, cw, k.size.height - maxY)},
        {CGRectMake(wi - capW, capH + midH, capW, capH), CGRectMake(maxX, 0, k.size.width - maxX, ch)},
        {CGRectMake(wi - capW, 0, capW, capH), CGRectMake(maxX, maxY, k.size.width - maxX, k.size.height - maxY)},
    };
    if (midH > 0) {
        pieces.push_back({CGRectMake(0, capH, capW, midH), CGRectMake(0, ch, cw, inner.size.height)});
        pieces.push_back({CGRectMake(wi - capW, capH, capW, midH), CGRectMake(maxX, ch, k.size.width - maxX, inner.size.height)});
    }
    // With scale 2 and artwork 800 wide, a 222 point part that starts 50 points into its line
    // gives 60 + min(100, 800 - 444) = 160, so pixels 160 to 484 are used. The upper bound wi -
    // midW cannot be negative, because midW is at most wi.
    if (midW > 0) {
        // The middle is cut where this part lies on the full line, so a partial line's texture
        // continues the line's; kept inside the artwork when the line is longer than it.
        const CGFloat x0 = std::clamp<CGFloat>(capW + std::min(s * (k.origin.x - f.origin.x), wi - s * k.size.width), 0, wi - midW);
        pieces.push_back({CGRectMake(x0, 0, midW, capH), CGRectMake(cw, maxY, inner.size.width, k.size.height - maxY)});
        if (midH > 0) pieces.push_back({CGRectMake(x0, capH, midW, midH), inner});
        pieces.push_back({CGRectMake(x0, capH + midH, midW, capH), CGRectMake(cw, 0, inner.size.width, ch)});
    }
    CGContextSaveGState(c);
    // The slices are laid out in stroke space; this turns them to the direction of the text within
    // the bitmap.
    CGContextConcatCTM(c, info.inverse);
    for (const Piece& p : pieces) {
        // Very small strokes leave slices without area, and there is nothing to cut or draw for
        // them.
        if (p.source.size.width <= 0 || p.source.size.height <= 0 || p.target.size.width <= 0 || p.target.size.height <= 0) continue;
        if (CGImageRef piece = CGImageCreateWithImageInRect(image, p.source)) CGContextDrawImage(c, p.target, piece);
    }
    CGContextRestoreGState(c);
}

// The mask alone, as a bitmap for clipping. It is drawn at the fixed kScale, while the images that
// use it pass scale 0, which UIKit takes as the main screen's.
UIImageRef AEHighlightRenderingController::p_maskImageForLine_ofHighlight_withTransformInfo(const AEHighlightLine& line,
                                                                                           const AEHighlight& highlight,
                                                                                           const TransformInfo& info) {
    const CGRect k = CGRectApplyAffineTransform(p_currentLineRectForLine_ofHighlight(line, highlight), info.transform);
    UIGraphicsBeginImageContextWithOptions(k.size, false, AEAnnotationArtwork::kScale);
    if (const CGContextRef c = UIGraphicsGetCurrentContext()) {
        flip(c, k.size.height);
        p_drawMaskImageForLine_ofHighlight_withTransformInfo_intoContext(line, highlight, info, c);
    }
    return AEAnnotationArtwork::endImageContext();
}

// Draws the striation artwork where the mask lets it through. Without artwork or mask nothing is
// drawn, but the context is still ended, so begin and end stay paired.
UIImageRef AEHighlightRenderingController::p_striationImageForLine_ofHighlight_baseMask_withTransformInfo(const AEHighlightLine& line,
                                                                                                         const AEHighlight& highlight,
                                                                                                         const UIImageRef& mask,
                                                                                                         const TransformInfo& info) {
    const CGRect k = CGRectApplyAffineTransform(p_currentLineRectForLine_ofHighlight(line, highlight), info.transform);
    const CGRect f = CGRectApplyAffineTransform(p_fullLineRectForLine_ofHighlight(line, highlight), info.transform);
    const UIImageRef art =
        AEAnnotationArtwork::imageNamed(p_striationFileForHighlightLine_width_isVertical(line, k.size.width, highlight.vertical()));
    UIGraphicsBeginImageContextWithOptions(k.size, false, 0);
    // The context is let go of before the image is taken, so the image keeps its bitmap uncopied.
    if (const CGContextRef c = UIGraphicsGetCurrentContext(); c && art && mask) {
        flip(c, k.size.height);
        // The clip is set while the origin is at the bottom left, so the mask is not upside down.
        // The second flip then restores the top-left origin that drawInRect expects; the clip
        // stays.
        CGContextClipToMask(c, CGRectMake(0, 0, k.size.width, k.size.height), mask->CGImage());
        flip(c, k.size.height);
        CGContextSetInterpolationQuality(c, kCGInterpolationLow);
        CGContextConcatCTM(c, info.inverse);
        const CGFloat aw = art->size().width;
        // The texture starts where the full line starts, so a partial line shows its own section.
        // If it would end too early, it moves right to meet the part's end: with f.origin.x = -50,
        // width 222 and artwork 240 wide, x is max(-50, -18) = -18.
        art->drawInRect(CGRectMake(std::max(f.origin.x, k.size.width - aw), f.origin.y, aw, k.size.height));
    }
    return AEAnnotationArtwork::endImageContext();
}

// Clips the context to the striations instead of making an image of them. The clip is left in
// place for the caller's next fill, so the caller has to save the graphics state before and
// restore it after.
void AEHighlightRenderingController::p_maskToStriationImageForLine_ofHighlight_withTransformInfo_intoContext(const AEHighlightLine& line,
                                                                                                            const AEHighlight& highlight,
                                                                                                            const TransformInfo& info,
                                                                                                            const CGContextRef& c) {
    const CGRect current = p_currentLineRectForLine_ofHighlight(line, highlight);
    const CGRect k = CGRectApplyAffineTransform(current, info.transform);
    const CGRect f = CGRectApplyAffineTransform(p_fullLineRectForLine_ofHighlight(line, highlight), info.transform);
    const UIImageRef art =
        AEAnnotationArtwork::imageNamed(p_striationFileForHighlightLine_width_isVertical(line, k.size.width, highlight.vertical()));
    if (!art) return;
    CGContextSetInterpolationQuality(c, kCGInterpolationLow);
    // Must equal the height that the caller flipped by. It does, because both round the same
    // rectangle with CGRectIntegral, and the next two steps then undo that flip.
    const CGFloat h = CGRectIntegral(current).size.height;
    CGContextTranslateCTM(c, 0, h);
    CGContextScaleCTM(c, 1, -1);
    // Kept with the origin at the top left. The caller gets the context back in this state, not
    // flipped as it was on entry.
    const CGAffineTransform remembered = CGContextGetCTM(c);
    CGContextConcatCTM(c, info.inverse);
    const CGFloat aw = art->size().width;
    // Same placement as in the two-pass striation image, so both modes show the same part of the
    // texture.
    const CGRect s = CGRectMake(std::max(f.origin.x, k.size.width - aw), f.origin.y, aw, k.size.height);
    // Moves the origin to the bottom left corner of the texture with y upwards, so the mask goes
    // on the right way up.
    CGContextTranslateCTM(c, CGRectGetMinX(s), CGRectGetMaxY(s));
    CGContextScaleCTM(c, 1, -1);
    CGContextClipToMask(c, CGRectMake(0, 0, aw, k.size.height), art->CGImage());
    // Back to the transform from before, keeping the clip.
    CGContextConcatCTM(c, CGAffineTransformConcat(remembered, CGAffineTransformInvert(CGContextGetCTM(c))));
    CGContextSetInterpolationQuality(c, kCGInterpolationDefault);
}

namespace {

// The line's own text blended on top, so it stays legible under the colour.
void drawMultiplyImage(const AEHighlightLine& line, const AEHighlight& highlight, bool inverted, const CGContextRef& c) {
    if (!line.multiplyImage()) return;
    const UIEdgeInsets e = AEHighlightRenderingController::insetsForHighlight(highlight);
    const CGSize size = line.currentLineRect().size;
    // The blend mode is not put back, so this has to be the last thing drawn into the context.
    CGContextSetBlendMode(c, inverted ? kCGBlendModeScreen : kCGBlendModeMultiply);
    const CGRect target = line.includesCapSpace() ? CGRectMake(0, 0, size.width, size.height)
                                                  : CGRectMake(-e.left, -e.top, size.width, size.height);
    CGContextDrawImage(c, target, line.multiplyImage());
}

}  // namespace

// The two-pass drawing: mask and striations become bitmaps of their own, and the theme's colours
// are then filled through them.
UIImageRef AEHighlightRenderingController::p_highlightImageForLine_ofHighlight_invertedContent(const AEHighlightLine& line,
                                                                                              const AEHighlight& highlight, bool inverted) {
    // Rounds outwards to whole points: a rectangle from x 89.5 to 311.5 becomes 89 to 312, so the
    // bitmap has room for partly covered edges.
    const CGRect r = CGRectIntegral(p_currentLineRectForLine_ofHighlight(line, highlight));
    UIGraphicsBeginImageContextWithOptions(r.size, false, 0);
    // The context is let go of before the image is taken, so the image keeps its bitmap uncopied.
    if (const CGContextRef c = UIGraphicsGetCurrentContext()) {
        flip(c, r.size.height);
        const TransformInfo t = p_transformInfoForRect_direction(r, line.underlineDirection());
        // This call and the next begin and end image contexts of their own inside this one.
        // Drawing below goes on through c and does not depend on which context is current.
        const UIImageRef mask = p_maskImageForLine_ofHighlight_withTransformInfo(line, highlight, t);
        const UIImageRef striations = p_striationImageForLine_ofHighlight_baseMask_withTransformInfo(line, highlight, mask, t);
        // A highlight without a colour theme is left clear: only its text shows.
        if (const AEAnnotationThemeRef theme = fillTheme(highlight, inverted); theme && mask && striations) {
            const CGRect all = CGRectMake(0, 0, r.size.width, r.size.height);
            CGContextSaveGState(c);
            // Applies to both fills but not to the text, which is drawn after the state is
            // restored.
            if (inverted) CGContextSetAlpha(c, 0.8);
            CGContextClipToMask(c, CGRectMake(0, 0, mask->size().width, mask->size().height), mask->CGImage());
            CGContextSetFillColorWithColor(c, theme->highlightBaseColor()->CGColor());
            CGContextFillRect(c, all);
            // Clips add up, so the striation colour lands where both the stroke and the striations
            // are.
            CGContextClipToMask(c, CGRectMake(0, 0, striations->size().width, striations->size().height), striations->CGImage());
            CGContextSetFillColorWithColor(c, theme->highlightStriationColor()->CGColor());
            CGContextFillRect(c, all);
            CGContextRestoreGState(c);
        }
        drawMultiplyImage(line, highlight, inverted, c);
    }
    return AEAnnotationArtwork::endImageContext();
}

// Gives the stroke without separate mask and striation bitmaps: the mask goes straight into the
// image and its alpha then limits the colour fills.
UIImageRef AEHighlightRenderingController::p_fastHighlightImageForLine_ofHighlight_invertedContent(const AEHighlightLine& line,
                                                                                                  const AEHighlight& highlight,
                                                                                                  bool inverted) {
    const CGRect r = CGRectIntegral(p_currentLineRectForLine_ofHighlight(line, highlight));
    UIGraphicsBeginImageContextWithOptions(r.size, false, 0);
    // The context is let go of before the image is taken, so the image keeps its bitmap uncopied.
    if (const CGContextRef c = UIGraphicsGetCurrentContext()) {
        flip(c, r.size.height);
        const TransformInfo t = p_transformInfoForRect_direction(r, line.underlineDirection());
        if (const AEAnnotationThemeRef theme = fillTheme(highlight, inverted)) {
            const CGRect all = CGRectMake(0, 0, r.size.width, r.size.height);
            CGContextSaveGState(c);
            // Has to come before the alpha and blend mode are set: the mask must be drawn at full
            // strength, and a source-in fill over an empty bitmap would leave nothing.
            p_drawMaskImageForLine_ofHighlight_withTransformInfo_intoContext(line, highlight, t, c);
            if (inverted) CGContextSetAlpha(c, 0.8);
            // Source-in replaces the colour and multiplies its alpha by what is already there, so
            // the fill takes the shape of the mask.
            CGContextSetBlendMode(c, kCGBlendModeSourceIn);
            CGContextSetFillColorWithColor(c, theme->highlightBaseColor()->CGColor());
            CGContextFillRect(c, all);
            // Must follow the base fill, or the base colour too would be limited to the
            // striations.
            p_maskToStriationImageForLine_ofHighlight_withTransformInfo_intoContext(line, highlight, t, c);
            // The pixels below already carry the 0.8 of the base fill. A full fill gives 1.0 x 0.8
            // = 0.8; keeping the alpha at 0.8 would give 0.64 and make the striations fainter than
            // the base.
            if (inverted) CGContextSetAlpha(c, 1.0);
            CGContextSetFillColorWithColor(c, theme->highlightStriationColor()->CGColor());
            CGContextFillRect(c, all);
            // Drops the striation clip, the source-in mode and the changed orientation together,
            // so the text is drawn over the whole image.
            CGContextRestoreGState(c);
        }
        drawMultiplyImage(line, highlight, inverted, c);
    }
    return AEAnnotationArtwork::endImageContext();
}

// Draws the underline artwork in its own colours. The artwork spans the full line, and the bitmap
// shows the section under the current part.
UIImageRef AEHighlightRenderingController::p_underlineImageForLine_ofHighlight_invertedContent(const AEHighlightLine& line,
                                                                                              const AEHighlight& highlight, bool inverted) {
    const UIEdgeInsets e = insetsForHighlight(highlight);
    const CGRect cur = insetRect(line.currentLineRect(), e);
    const CGRect full = insetRect(line.fullLineRect(), e);
    const TransformInfo t = p_transformInfoForRect_direction(cur, line.underlineDirection());
    const CGRect k = CGRectApplyAffineTransform(cur, t.transform);
    const CGRect f = CGRectApplyAffineTransform(full, t.transform);
    const UIImageRef art =
        AEAnnotationArtwork::imageNamed(p_underlineFileForHighlightLine_invertedContent_isVertical(line, inverted, highlight.vertical()));
    // Returns before a context is begun, so there is none to end. The layer then gets no contents
    // and a zero size.
    if (!art) return nullptr;
    const CGFloat uh = art->size().height, s = art->scale();
    // In vertical text the underline sits at the far edge of the stroke. In horizontal text its
    // position is taken relative to the image's top, plus 2 points: with the top at 51 and an
    // underline position of 66, y is 66 - 51 + 2 = 17.
    CGFloat y = line.underlineDirection() != 0 ? k.size.height - uh : t.transform.ty + t.transform.d * line.underlinePosition() + 2;
    const CGFloat x = std::round(f.origin.x * s) / s;
    // Rounded to the artwork's pixels: at scale 2, 17.3 becomes 35 / 2 = 17.5.
    y = std::round(y * s) / s;
    // The bitmap grows downwards when the underline reaches below the line's rectangle; otherwise
    // it would be cut off.
    const CGFloat h = std::max(k.size.height, y + uh);
    // The rotation's matrix is not exact (cos of the float quarter turn is about 4e-8), so the rotated
    // size lands a hair beyond a whole pixel and the bitmap would gain a transparent column: snapped
    // to the screen's pixels.
    const CGFloat screenScale = UIScreen::mainScreen()->scale() > 0 ? UIScreen::mainScreen()->scale() : 1;
    const auto snapped = [&](CGFloat length) { return std::round(std::abs(length) * screenScale) / screenScale; };
    // The size turned back to the direction of the text. For a 200 by 20 stroke in direction 1
    // this is about (-20, 200), and snapped takes the absolute values, giving 20 by 200.
    const CGSize size{snapped(k.size.width * t.inverse.a + h * t.inverse.c), snapped(k.size.width * t.inverse.b + h * t.inverse.d)};
    UIGraphicsBeginImageContextWithOptions(size, false, 0);
    if (const CGContextRef c = UIGraphicsGetCurrentContext()) {
        CGContextClearRect(c, CGRectMake(0, 0, size.width, size.height));
        CGContextConcatCTM(c, t.inverse);
        // Starts at the full line's origin, which is negative for a part further along; whatever
        // falls outside the bitmap is cropped.
        art->drawInRect_blendMode_alpha(CGRectMake(x, y, f.size.width, uh), kCGBlendModeCopy, 1.0);
    }
    return AEAnnotationArtwork::endImageContext();
}

UIImageRef AEHighlightRenderingController::imageForLine_ofHighlight_invertedContent_isVertical_useSinglePass(const AEHighlightLine& line,
                                                                                                            const AEHighlight& highlight,
                                                                                                            bool inverted, bool,
                                                                                                            bool singlePass) {
    // The pass mode matters for markers alone. The unnamed flag is not read: the direction comes
    // from the highlight and the line themselves.
    if (highlight.isUnderline()) return p_underlineImageForLine_ofHighlight_invertedContent(line, highlight, inverted);
    return singlePass ? p_fastHighlightImageForLine_ofHighlight_invertedContent(line, highlight, inverted)
                      : p_highlightImageForLine_ofHighlight_invertedContent(line, highlight, inverted);
}
