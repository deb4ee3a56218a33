/*
 * Turns a label's text and styling into one attributed string that is used both to measure and to
 * draw. Setters that can alter the size go through changed(), which drops the cached size and asks
 * for layout; those that affect only the look just ask for a redraw. drawnText builds the string,
 * and the measuring and drawing methods pass it a context holding the line limit. text_ mirrors
 * the attributed string's characters as they were when set, so the checks for empty text serve
 * both kinds.
 */
#include "UIKit/UILabel.h"

#include <climits>
#include <cmath>

#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIGraphics.h"

// The accessibility layer compares a label's colour by name (a chosen day is drawn in the tint).
OBJC_REGISTER_CLASS(UILabel, UIView)
    .property("textColor", [](const UILabel& label) { return Value(std::static_pointer_cast<NSObject>(label.textColor())); });

UILabel::UILabel(CGRect frame) : UIView(frame) {
    font_ = UIFont::systemFontOfSize(17);
    textColor_ = UIColor::blackColor();
    setUserInteractionEnabled(false);
    // Only the glyphs are painted, so whatever lies behind the label has to show through.
    setOpaque(false);
    setIsAccessibilityElement(true);
}

void UILabel::changed() {
    // Dropped first, so that a measurement set off by the calls below cannot get the old size.
    measured_.valid = false;
    setNeedsDisplay();
    if (superview()) superview()->setNeedsLayout();
    invalidateIntrinsicContentSize();
}

void UILabel::setText(std::string text) {
    // Equal characters are no reason to stop while an attributed text is set: its attributes still
    // have to go.
    if (text == text_ && !attributed_) return;
    text_ = std::move(text);
    attributed_ = nullptr;
    changed();
}

void UILabel::setAttributedText(std::shared_ptr<NSAttributedString> text) {
    attributed_ = std::move(text);
    // A null text clears both members. Later edits to the shared string do not reach text_ until
    // it is set again.
    text_ = attributed_ ? attributed_->string() : std::string();
    changed();
}

std::shared_ptr<NSAttributedString> UILabel::attributedText() const { return attributed_ ? attributed_ : drawnText(1); }

void UILabel::setFont(UIFontRef font) {
    // font_ must never be null, as measuring and drawing dereference it.
    if (!font) font = UIFont::systemFontOfSize(17);
    // Fonts are shared per name and size: the same object is the same font.
    if (font == font_) return;
    font_ = std::move(font);
    changed();
}
void UILabel::setTextColor(UIColorRef color) {
    textColor_ = color ? std::move(color) : UIColor::blackColor();
    setNeedsDisplay();
}
void UILabel::setHighlightedTextColor(UIColorRef color) {
    highlightedTextColor_ = std::move(color);
    // drawnText reads this colour only while the label is highlighted.
    if (highlighted_) setNeedsDisplay();
}
void UILabel::setTextAlignment(NSTextAlignment alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    measured_.valid = false;
    setNeedsDisplay();
}
void UILabel::setLineBreakMode(NSLineBreakMode mode) {
    if (mode == lineBreakMode_) return;
    lineBreakMode_ = mode;
    changed();
}
void UILabel::setNumberOfLines(int lines) {
    // Negative counts become 0, which means no limit.
    lines = lines < 0 ? 0 : lines;
    if (lines == numberOfLines_) return;
    numberOfLines_ = lines;
    changed();
}
void UILabel::setAdjustsFontSizeToFitWidth(bool adjusts) {
    // Shrinking happens only in drawTextInRect; measured sizes stay at the full font size, so no
    // layout is needed.
    adjustsFontSize_ = adjusts;
    setNeedsDisplay();
}
void UILabel::setMinimumScaleFactor(CGFloat factor) {
    minimumScaleFactor_ = factor;
    setNeedsDisplay();
}
void UILabel::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}
void UILabel::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    setNeedsDisplay();
}
void UILabel::setShadowColor(UIColorRef color) {
    shadowColor_ = std::move(color);
    setNeedsDisplay();
}
void UILabel::setShadowOffset(CGSize offset) {
    shadowOffset_ = offset;
    setNeedsDisplay();
}

std::shared_ptr<NSAttributedString> UILabel::drawnText(CGFloat fontScale) const {
    auto style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    style->setAlignment(alignment_);
    style->setLineBreakMode(lineBreakMode_);
    UIColorRef color = highlighted_ && highlightedTextColor_ ? highlightedTextColor_ : textColor_;
    // Disabled text gets half its alpha: 0.8 becomes 0.4.
    if (!enabled_) color = color->colorWithAlphaComponent(color->alpha() * 0.5);
    if (attributed_) {
        // The caller's own object, not a copy; the label's colour, alignment and highlight do not
        // apply to it.
        if (fontScale == 1) return attributed_;
        auto scaled = std::make_shared<NSAttributedString>();
        // Scaling works on a copy, which leaves the owner's string and the runs being walked
        // untouched. Runs without a font take the label's: 20 points at scale 0.5 gives 10.
        scaled->appendAttributedString(*attributed_);
        for (const auto& run : attributed_->runs()) {
            const Value* v = run.attributes.get(NSFontAttributeName);
            auto f = v ? v->asObject<UIFont>() : nullptr;
            if (!f) f = font_;
            scaled->addAttribute_value_range(NSFontAttributeName, Value(f->fontWithSize(f->pointSize() * fontScale)),
                                             run.range);
        }
        return scaled;
    }
    NSAttributes attributes;
    attributes.set(NSFontAttributeName, Value(fontScale == 1 ? font_ : font_->fontWithSize(font_->pointSize() * fontScale)));
    attributes.set(NSForegroundColorAttributeName, Value(color));
    attributes.set(NSParagraphStyleAttributeName, Value(style));
    return std::make_shared<NSAttributedString>(text_, attributes);
}

CGRect UILabel::textRectForBounds_limitedToNumberOfLines(CGRect bounds, int lines) const {
    if (text_.empty()) return {bounds.origin, {0, 0}};
    NSStringDrawingContext context;
    context.maximumNumberOfLines = lines == 0 ? INT_MAX : lines;
    // One line is measured with room for one and a half, even in lower bounds; the height is cut
    // back to the bounds below.
    const CGSize limit{bounds.size.width, lines == 1 ? font_->lineHeight() * 1.5 : bounds.size.height};
    CGRect r = drawnText(1)->boundingRectWithSize_options_context(limit, NSStringDrawingUsesLineFragmentOrigin, &context);
    r.size.width = std::min(std::ceil(r.size.width), bounds.size.width);
    r.size.height = std::min(std::ceil(r.size.height), bounds.size.height);
    r.origin = bounds.origin;
    return r;
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    if (text_.empty()) return {0, 0};
    // One-line labels ignore the width offered, so the answer may exceed it: text 80 wide asked to
    // fit 50 still returns 80.
    const CGFloat width = numberOfLines_ == 1 || size.width <= 0 ? CGFLOAT_MAX / 4 : size.width;
    // Constraint layout asks every label for its intrinsic size on each pass: the last answer is
    // kept until the text or anything that shapes it changes. Attributed text is measured each
    // time, as its owner may still be changing the string it handed over.
    if (!attributed_ && measured_.valid && measured_.width == width) return measured_.size;
    NSStringDrawingContext context;
    context.maximumNumberOfLines = numberOfLines_ == 0 ? INT_MAX : numberOfLines_;
    const CGRect r = drawnText(1)->boundingRectWithSize_options_context({width, CGFLOAT_MAX / 4},
                                                                        NSStringDrawingUsesLineFragmentOrigin, &context);
    // Rounded up so that the text fits the size returned: 41.2 becomes 42.
    const CGSize fitted{std::ceil(r.size.width), std::ceil(r.size.height)};
    if (!attributed_) measured_ = {true, width, fitted};
    return fitted;
}

CGSize UILabel::intrinsicContentSize() const {
    // Width 0 makes sizeThatFits measure without a width limit; the height passed is ignored
    // there.
    return sizeThatFits({preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : 0, 0});
}

void UILabel::drawTextInRect(CGRect rect) {
    CGFloat scale = 1;
    if (adjustsFontSize_ && numberOfLines_ == 1 && rect.size.width > 0) {
        const CGFloat natural = drawnText(1)->size().width;
        // Text 200 wide in a rectangle of 150 gets scale 0.75, but a minimum of 0.8 wins and
        // leaves the text wider than the rectangle. A minimum of 0 sets no floor.
        if (natural > rect.size.width) scale = std::max(minimumScaleFactor_ > 0 ? minimumScaleFactor_ : 0.0,
                                                        rect.size.width / natural);
    }
    auto text = drawnText(scale);
    NSStringDrawingContext context;
    context.maximumNumberOfLines = numberOfLines_ == 0 ? INT_MAX : numberOfLines_;
    const CGRect used = text->boundingRectWithSize_options_context(rect.size, NSStringDrawingUsesLineFragmentOrigin, &context);
    // Centred vertically, as labels are.
    CGRect box = rect;
    // Text 21 high in a rectangle of 40 starts 9 down, the 9.5 being floored; text that is too
    // high starts at the top.
    const CGFloat h = std::min(std::ceil(used.size.height), rect.size.height);
    box.origin.y += std::floor((rect.size.height - h) / 2);
    box.size.height = h;
    auto c = UIGraphicsGetCurrentContext();
    if (shadowColor_ && c) {
        // The shadow is part of the graphics state, so it is saved and restored to keep it off
        // later drawing.
        CGContextSaveGState(c);
        CGContextSetShadowWithColor(c, shadowOffset_, 0, shadowColor_->CGColor());
    }
    text->drawWithRect_options_context(box, NSStringDrawingUsesLineFragmentOrigin, &context);
    if (shadowColor_ && c) CGContextRestoreGState(c);
}

void UILabel::drawRect(CGRect) {
    if (text_.empty()) return;
    // Lays out in the whole bounds whatever rectangle was passed, since a partial one would shift
    // the centring.
    drawTextInRect(bounds());
}

std::string UILabel::accessibilityLabel() const {
    if (auto imp = objc::lookup<&UIView::accessibilityLabel>(this, "accessibilityLabel")) return (*imp)(*this);
    const std::string own = UIView::accessibilityLabel();
    // A label set explicitly wins over the displayed text.
    return own.empty() ? text_ : own;
}

UIAccessibilityTraits UILabel::accessibilityTraits() const {
    if (auto imp = objc::lookup<&UIView::accessibilityTraits>(this, "accessibilityTraits")) return (*imp)(*this);
    return UIView::accessibilityTraits() | UIAccessibilityTraitStaticText;
}
