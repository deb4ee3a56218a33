/*
 * Draws a short localized text itself, choosing the font at layout and the vertical position at
 * drawing. Colour and paragraph style are held as prepared attributes without a font; measuring
 * and drawing each add the font to a copy. A change of highlight or tint rebuilds the attributes,
 * lays out again and then asks for a redraw, in that order, since layout measures with the
 * attributes and drawing needs the font that layout picks.
 */
#include "AV/Views/QVNowPlayingContentLabel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "Foundation/NSBundle.h"
#include "UIKit/NSParagraphStyle.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/UIFont.h"

namespace {

const std::shared_ptr<NSParagraphStyle>& nowPlayingParagraphStyle() {
    // Made once and kept for the process.
    static const auto* style = new std::shared_ptr<NSParagraphStyle>([] {
        // The default style is shared and immutable, so a mutable copy is changed. The 0.75
        // multiple pulls the lines together when the text stacks on two.
        auto s = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
        s->setLineHeightMultiple(0.75);
        s->setAlignment(NSTextAlignmentRight);
        return s;
    }());
    return *style;
}

}  // namespace

QVNowPlayingContentLabel::QVNowPlayingContentLabel(CGRect frame) : UIView(frame), fullString_(NSLocalizedString("Now Playing")) {
    setExclusiveTouch(true);
    // Prepared here because the first layout measures with them.
    attributes_ = stringAttributes();
}

CGFloat QVNowPlayingContentLabel::fontSizeFromStrings() {
    const std::string text = NSLocalizedString("NOW_PLAYING_FONT_SIZE");
    char* end = nullptr;
    const long size = std::strtol(text.c_str(), &end, 10);
    // No translation (the key itself) or no number: the default; a number out of reason is held in range.
    if (text == "NOW_PLAYING_FONT_SIZE" || end == text.c_str()) return kDefaultFontSize;
    // The leading digits count: "14pt" gives 14, "100" is held to 24 and "0" to 8, while "abc" or
    // an empty text has already returned 12.
    return std::clamp(static_cast<CGFloat>(size), kMinimumFontSize, kMaximumFontSize);
}

NSAttributes QVNowPlayingContentLabel::stringAttributes() const {
    NSAttributes attributes;
    attributes.set(NSForegroundColorAttributeName, Value(tintColor()->colorWithAlphaComponent(highlighted_ ? 0.2 : 1.0)));
    attributes.set(NSParagraphStyleAttributeName, Value(nowPlayingParagraphStyle()));
    return attributes;
}

void QVNowPlayingContentLabel::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    update();
}

void QVNowPlayingContentLabel::tintColorDidChange() {
    // The tint is baked into the stored colour, so a new tint shows only after the attributes are
    // rebuilt.
    UIView::tintColorDidChange();
    update();
}

void QVNowPlayingContentLabel::update() {
    attributes_ = stringAttributes();
    setNeedsLayout();
    // Layout is forced now so that the font is settled before the redraw requested next.
    layoutIfNeeded();
    setNeedsDisplay();
}

bool QVNowPlayingContentLabel::fits(const std::shared_ptr<UIFont>& font) const {
    NSAttributes attributes = attributes_;
    attributes.set(NSFontAttributeName, Value(font));
    const CGSize size = NSStringDrawing::sizeWithAttributes(fullString_, attributes);
    // Measured on one line with half a point of tolerance: in 47 points, a text of 47.5 still
    // fits.
    return size.width <= bounds().size.width + 0.5;
}

void QVNowPlayingContentLabel::layoutSubviews() {
    UIView::layoutSubviews();
    const CGFloat size = fontSizeFromStrings();
    font_ = UIFont::systemFontOfSize(size);
    // Shrunk once only: bold at one point less.
    if (!fits(font_)) font_ = UIFont::boldSystemFontOfSize(size - 1);
}

void QVNowPlayingContentLabel::drawRect(CGRect rect) {
    // Until a layout has run there is no font, and nothing is drawn.
    if (!font_ || fullString_.empty()) return;
    NSAttributes attributes = attributes_;
    attributes.set(NSFontAttributeName, Value(font_));
    // Measured at the label's width: text too wide for one line stacks on two, and both must show.
    const CGFloat height = std::ceil(NSStringDrawing::boundingRectWithSize_options_attributes_context(
                                         fullString_, CGSizeMake(rect.size.width, CGFLOAT_MAX),
                                         NSStringDrawingUsesLineFragmentOrigin, attributes, nullptr)
                                         .size.height);
    // Centres the text with two spare points of height. In a 24-point rect, a text 18 high gives y
    // = (24 - 20) / 2 = 2; a text taller than the rect gives a negative y and spills over equally
    // above and below.
    const CGFloat y = (rect.size.height - (height + 2)) / 2;
    NSStringDrawing::drawInRect_withAttributes(fullString_, CGRectMake(rect.origin.x, rect.origin.y + y, rect.size.width, height + 2),
                                               attributes);
}
