/*
 * Draws a twelve-spoke spinner and a progress bar, both moved by the media clock. The spinner's
 * state is animating_ plus being in a window: starting, stopping and changing window all go
 * through updateStepping, which starts or cancels a chain of single wake-ups, each scheduling the
 * next. The bar keeps its target (progress_) apart from the drawn value (shown_), and a ticker
 * carries one to the other. Clock callbacks hold weak references, so a pending call does not keep
 * a view alive.
 */
#include "UIKit/UIActivityIndicatorView.h"

#include <algorithm>
#include <cmath>

#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"

OBJC_REGISTER_CLASS(UIActivityIndicatorView, UIView);
OBJC_REGISTER_CLASS(UIProgressView, UIView);

namespace {
CGFloat sideFor(UIActivityIndicatorViewStyle style) { return style == UIActivityIndicatorViewStyleWhiteLarge ? 37 : 20; }
} // namespace

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style)
    : UIView(CGRectMake(0, 0, sideFor(style), sideFor(style))), style_(style) {
    setOpaque(false);
    // A new spinner is stopped and hidesWhenStopped_ starts as true, so it begins hidden;
    // startAnimating shows it.
    setHidden(true);
}

UIActivityIndicatorView::UIActivityIndicatorView(CGRect frame)
    : UIView(frame), style_(UIActivityIndicatorViewStyleWhite) {
    setOpaque(false);
    setHidden(true);
}

UIActivityIndicatorView::~UIActivityIndicatorView() {
    if (nextStep_) CAMediaClock::cancel(nextStep_);
}

void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
    style_ = style;
    setNeedsDisplay();
}
void UIActivityIndicatorView::setColor(UIColorRef color) {
    color_ = std::move(color);
    setNeedsDisplay();
}
void UIActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // While the spinner runs the new setting is merely stored, and stopAnimating applies it.
    if (!isAnimating()) setHidden(h);
}

void UIActivityIndicatorView::startAnimating() {
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    // The start time is taken even outside a window; stepping then begins when didMoveToWindow
    // calls updateStepping.
    animationStart_ = CAMediaClock::now();
    updateStepping();
}

void UIActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    updateStepping();
    if (hidesWhenStopped_) setHidden(true);
}

void UIActivityIndicatorView::didMoveToWindow() {
    UIView::didMoveToWindow();
    updateStepping();
}

void UIActivityIndicatorView::updateStepping() {
    const bool wanted = animating_ && window();
    // A non-zero nextStep_ means a chain is running. Returning when the state already matches
    // keeps a move between windows from starting a second chain.
    if (wanted == (nextStep_ != 0)) return;
    if (!wanted) {
        CAMediaClock::cancel(nextStep_);
        nextStep_ = 0;
        return;
    }
    scheduleNextStep();
}

void UIActivityIndicatorView::scheduleNextStep() {
    // The spoke follows the time since the start, so a spinner shown again is where it would be. The
    // clock wakes for the next spoke only: nothing else of the spinner moves in between.
    const double steps = (CAMediaClock::now() - animationStart_) * kStepsPerSecond + 1e-9;
    // A wake-up falls exactly on a step boundary, where rounding could give 6.9999999 for 7 and
    // repeat the old spoke; the added 1e-9 prevents that. At 1.25 s, steps is 15, so the spoke is
    // 15 mod 12 = 3.
    const int step = static_cast<int>(std::fmod(std::floor(steps), 12));
    if (step != step_) {
        step_ = step;
        setNeedsDisplay();
    }
    std::weak_ptr<UIView> weak = sharedView();
    // The time is counted from animationStart_, not from now, so late wake-ups do not add up to
    // drift. With steps at 15 the next call is due at start + 16/12 s.
    nextStep_ = CAMediaClock::scheduleEndlessStepAt(animationStart_ + (std::floor(steps) + 1) / kStepsPerSecond, [weak] {
        auto self = std::static_pointer_cast<UIActivityIndicatorView>(weak.lock());
        // nextStep_ still holds the handle of the call now running; zero means stepping was
        // cancelled, and the chain ends here.
        if (self && self->nextStep_) self->scheduleNextStep();
    });
}

CGSize UIActivityIndicatorView::sizeThatFits(CGSize) const { return {sideFor(style_), sideFor(style_)}; }

void UIActivityIndicatorView::drawRect(CGRect) {
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return;
    const CGRect b = bounds();
    const CGFloat r = std::min(b.size.width, b.size.height) / 2;
    const CGPoint center{CGRectGetMidX(b), CGRectGetMidY(b)};
    UIColorRef color = color_ ? color_ : style_ == UIActivityIndicatorViewStyleGray ? UIColor::grayColor() : UIColor::whiteColor();
    CGContextSetLineWidth(c, r * 0.2);
    CGContextSetLineCap(c, kCGLineCapRound);
    for (int i = 0; i < 12; ++i) {
        // Age counts the steps since spoke i was the bright one. With step_ 2, spoke 2 has age 0
        // and alpha 1, spoke 1 has age 1 and alpha 13/14, and spoke 3 has age 11 and alpha 3/14.
        // Adding 12 keeps the remainder from going negative.
        const int age = (step_ - i + 12) % 12;
        // The quarter turn taken off puts spoke 0 at the top; spoke 3 gets angle 0 and points
        // right.
        const double angle = i * M_PI / 6 - M_PI / 2;
        CGContextSetStrokeColorWithColor(c, color->colorWithAlphaComponent(1 - age / 14.0)->CGColor());
        CGContextMoveToPoint(c, center.x + std::cos(angle) * r * 0.45, center.y + std::sin(angle) * r * 0.45);
        CGContextAddLineToPoint(c, center.x + std::cos(angle) * r * 0.9, center.y + std::sin(angle) * r * 0.9);
        CGContextStrokePath(c);
    }
}

UIProgressView::UIProgressView(CGRect frame) : UIView(frame) { setOpaque(false); }

void UIProgressView::setProgress(float p) { setProgress_animated(p, false); }

void UIProgressView::setProgress_animated(float p, bool animated) {
    progress_ = std::clamp(p, 0.0f, 1.0f);
    // An earlier animation is dropped first, or two tickers would write shown_ in turn.
    if (ticker_) CAMediaClock::removeTicker(ticker_);
    ticker_ = 0;
    if (!animated) {
        shown_ = progress_;
        setNeedsDisplay();
        return;
    }
    // Starting from the drawn value lets an interrupted animation go on without a jump. From 0.2
    // to 0.8, 0.125 s in, f is 0.5 and the bar shows 0.5.
    const float from = shown_, to = progress_;
    const CFTimeInterval start = CAMediaClock::now();
    std::weak_ptr<UIView> weak = sharedView();
    ticker_ = CAMediaClock::addTicker([weak, from, to, start](CFTimeInterval now) {
        auto self = std::static_pointer_cast<UIProgressView>(weak.lock());
        if (!self) return false;
        const double f = std::min(1.0, (now - start) / 0.25);
        self->shown_ = static_cast<float>(from + (to - from) * f);
        self->setNeedsDisplay();
        if (f >= 1) self->ticker_ = 0;
        return f < 1;
    });
}

void UIProgressView::drawRect(CGRect) {
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return;
    const CGRect b = bounds();
    CGContextSetFillColorWithColor(c, (trackTint_ ? trackTint_ : UIColor::colorWithWhite_alpha(0.72, 1))->CGColor());
    CGContextFillRect(c, b);
    CGContextSetFillColorWithColor(c, (progressTint_ ? progressTint_ : tintColor())->CGColor());
    CGContextFillRect(c, CGRectMake(b.origin.x, b.origin.y, b.size.width * shown_, b.size.height));
}
