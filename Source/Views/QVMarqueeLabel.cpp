/*
 * Scrolls a text too wide for its label by moving a picture of it, drawn twice, through an image
 * view laid over the label. Drawing decides whether that is needed: drawTextInRect measures the
 * text and sets needsAnimation_, which starting a marquee depends on. A new text, frame or bounds
 * clears the flag, so the label must be drawn again before it can run. Labels that need scrolling
 * under one superview are timed to start and finish together.
 */
#include "Views/QVMarqueeLabel.h"

#include <algorithm>
#include <cfloat>

#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAAnimation.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIGraphics.h"
#include "Utilities/QVLogger.h"

OBJC_REGISTER_CLASS(QVMarqueeLabel, UILabel);

QVMarqueeLabel::QVMarqueeLabel(CGRect frame) : UILabel(frame) {
    setLineBreakMode(NSLineBreakByClipping);
    // Set on UILabel directly because this class's own setter changes nothing.
    UILabel::setNumberOfLines(1);
}

void QVMarqueeLabel::setNumberOfLines(int lines) {
    if (lines != 1) QV_LOG("Can only have 1 line for marquee");
}

void QVMarqueeLabel::setText(std::string text) {
    // An unchanged text must return before the flag is cleared, or a label that needs scrolling
    // would lose it; setFrame and setBounds follow the same rule.
    if (text == this->text()) return;
    needsAnimation_ = false;
    UILabel::setText(std::move(text));
}

void QVMarqueeLabel::setFrame(CGRect frame) {
    if (CGRectEqualToRect(frame, this->frame())) return;
    needsAnimation_ = false;
    UILabel::setFrame(frame);
    setNeedsDisplay();
}

void QVMarqueeLabel::setBounds(CGRect bounds) {
    if (CGRectEqualToRect(bounds, this->bounds())) return;
    needsAnimation_ = false;
    UILabel::setBounds(bounds);
    setNeedsDisplay();
}

// Passing FLT_MAX as the width gives the text's natural width on a single line.
CGSize QVMarqueeLabel::textSizeForWidth(CGFloat width) const {
    NSAttributes attributes;
    attributes.set(NSFontAttributeName, Value(font()));
    NSStringDrawingContext context;
    context.maximumNumberOfLines = 1;
    return NSStringDrawing::boundingRectWithSize_options_attributes_context(text(), CGSizeMake(width, FLT_MAX),
                                                                             NSStringDrawingUsesLineFragmentOrigin, attributes, &context)
        .size;
}

void QVMarqueeLabel::drawTextInRect(CGRect rect) {
    // While a marquee runs its picture shows the text; the static text would show beneath it.
    if (marquee_) return;
    const CGFloat textWidth = textSizeForWidth(FLT_MAX).width;
    // With a rectangle 100 wide and insets of 5 on both sides, 90 is available; a text 120 wide
    // sets the flag and is drawn 120 wide.
    const CGFloat available = rect.size.width - (edgeInsets_.left + edgeInsets_.right);
    needsAnimation_ = textWidth > available;
    // A text that does not fit is drawn whole and clipped by the view rather than truncated.
    const CGFloat width = needsAnimation_ ? std::max(available, textWidth) : available;
    UILabel::drawTextInRect(CGRectMake(rect.origin.x + edgeInsets_.left, rect.origin.y, width, rect.size.height));
}

void QVMarqueeLabel::runOnce() { setRunning(true); }

void QVMarqueeLabel::runOnceWithoutDelay() {
    noDelay_ = true;
    runOnce();
}

void QVMarqueeLabel::setRunning(bool running) {
    // A running marquee is removed first, so running again restarts the scroll from the beginning;
    // startMarqueeIfNecessary does nothing while marquee_ is set.
    if (marquee_) stopMarqueeWithRedisplay(true);
    if (running) startMarqueeIfNecessary();
}

void QVMarqueeLabel::startMarqueeIfNecessary() {
    if (needsAnimation_ && !marquee_) startMarquee();
}

void QVMarqueeLabel::stopMarqueeWithRedisplay(bool redisplay) {
    if (!marquee_) return;
    marquee_->removeFromSuperview();
    marquee_->layer()->removeAllAnimations();
    // Has to be cleared before the redraw, because drawTextInRect draws nothing while marquee_ is
    // set.
    marquee_ = nullptr;
    if (redisplay) setNeedsDisplay();
}

// The result includes this label itself when it needs scrolling.
std::vector<QVMarqueeLabel*> QVMarqueeLabel::siblingMarqueeLabels() const {
    std::vector<QVMarqueeLabel*> siblings;
    if (UIView* parent = superview())
        for (const auto& view : parent->subviews())
            if (auto* label = dynamic_cast<QVMarqueeLabel*>(view.get()); label && label->needsAnimation()) siblings.push_back(label);
    return siblings;
}

CGFloat QVMarqueeLabel::maximumMarqueeTextWidth() const {
    CGFloat widest = 0;
    for (QVMarqueeLabel* label : siblingMarqueeLabels()) widest = std::max(widest, label->textSizeForWidth(FLT_MAX).width);
    return widest;
}

void QVMarqueeLabel::coordinateBeginTimeForMarqueeAnimations(CFTimeInterval beginTime) {
    for (QVMarqueeLabel* label : siblingMarqueeLabels()) {
        if (label == this || !label->marquee_) continue;
        const auto& layer = label->marquee_->layer();
        auto animation = layer->animationForKey(kAnimationKey);
        if (!animation) continue;
        // An animation already added to a layer must not be modified, so a copy gets the new begin
        // time and replaces it under the same key.
        auto aligned = animation->copy();
        aligned->setBeginTime(beginTime);
        layer->addAnimation_forKey(aligned, kAnimationKey);
    }
}

void QVMarqueeLabel::startMarquee() {
    const CGSize size = bounds().size;
    const CGFloat W = size.width, H = size.height;
    const CGFloat T = textSizeForWidth(FLT_MAX).width, L = edgeInsets_.left;
    const CGFloat D = W + T + kGap;
    if (W <= 0 || H <= 0 || D <= 0) return;

    // The text twice, a gap apart: when the picture has moved by T + gap, the copy of the start sits
    // where the start was, so the last frame looks like the first.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(D, H), false, 0);
    if (const UIColorRef& background = backgroundColor()) {
        background->setFill();
        UIRectFill(CGRectMake(0, 0, D, H));
    }
    // UILabel's drawing is called directly because the override would add the left inset again and
    // recompute needsAnimation_.
    UILabel::drawTextInRect(CGRectMake(L, 0, T, H));
    UILabel::drawTextInRect(CGRectMake(L + T + kGap, 0, T, H));
    UIImageRef picture = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();

    marquee_ = std::make_shared<UIImageView>(picture);
    marquee_->setFrame(bounds());
    // Shows a window of the label's width, as a fraction of the picture. If W is 100, T 150 and
    // the gap 50, D is 300 and the window is 1/3 wide; it ends at 200/300, so its right edge just
    // reaches the picture's end.
    marquee_->layer()->setContentsRect(CGRectMake(0, 0, W / D, 1));
    addSubview(marquee_);

    // Scroll at a steady speed after the pause, then wait at the end so that siblings with wider
    // texts finish at the same moment. A label alone (no superview) times itself by its own text.
    const CFTimeInterval scroll = (T + kGap) / kPointsPerSecond;
    const CFTimeInterval pause = noDelay_ ? 0 : kInitialPause;
    // Taking at least T keeps the wait from going negative when no sibling is wider or there is no
    // superview.
    const CGFloat widest = std::max(maximumMarqueeTextWidth(), T);
    const CFTimeInterval wait = (widest + kGap) / kPointsPerSecond - scroll;
    const CFTimeInterval duration = scroll + pause + wait;
    const CFTimeInterval now = CACurrentMediaTime();
    auto animation = CAKeyframeAnimation::animationWithKeyPath("contentsRect.origin.x");
    animation->setBeginTime(now);
    animation->setDuration(duration);
    animation->setRepeatCount(0);
    animation->setFillMode(kCAFillModeBoth);
    const double end = (T + kGap) / D;
    animation->setValues({0.0, 0.0, end, end});
    // A pause of 2 s, a scroll of 6 s and a wait of 2 s give a duration of 10 s and key times 0,
    // 0.2, 0.8 and 1.
    animation->setKeyTimes({0, pause / duration, 1 - wait / duration, 1});
    marquee_->layer()->addAnimation_forKey(animation, kAnimationKey);
    // Redraws the label with marquee_ set, which clears the static text from beneath the picture.
    setNeedsDisplay();
    // Siblings already scrolling are moved to this label's begin time, so the label started last
    // sets the common clock.
    coordinateBeginTimeForMarqueeAnimations(now);
}
