/*
 * Draws the background and hairline of a bar and keeps the steps that undo its item observers. The
 * setters store a value and mark the view for redrawing; the drawing code then picks an image or a
 * colour from what is stored at that moment. The blur is set in the same pass, so it agrees with
 * the background drawn.
 */
#include "UIKit/UIBarView.h"

#include "QuartzCore/CABackdropLayer.h"
#include "UIKit/UIBarBackdrop.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"
#include "UIKit/_UIBackdropView.h"

// The view gets a CABackdropLayer here, and the static_cast in drawBackground depends on it.
UIBarView::UIBarView(CGRect frame, UIBarPosition position)
    : UIView(frame, std::make_shared<CABackdropLayer>()), position_(position) {
    setOpaque(false);
}

// Observers are registered under this bar's address, so they must go before the bar does.
UIBarView::~UIBarView() { unwatchItems(); }

void UIBarView::setBarStyle(UIBarStyle style) {
    barStyle_ = style;
    barStyleDidChange();
    setNeedsDisplay();
    setNeedsLayout();
}

void UIBarView::setTranslucent(bool translucent) {
    translucent_ = translucent;
    setNeedsDisplay();
    setNeedsLayout();
}

void UIBarView::setBarTintColor(UIColorRef color) {
    barTintColor_ = std::move(color);
    setNeedsDisplay();
    setNeedsLayout();
}

void UIBarView::setBarPosition(UIBarPosition position) {
    position_ = position;
    setNeedsDisplay();
}

void UIBarView::setBackgroundImage_forBarPosition_barMetrics(UIImageRef image, UIBarPosition position,
                                                             UIBarMetrics metrics) {
    backgrounds_[{position, metrics}] = std::move(image);
    setNeedsDisplay();
    setNeedsLayout();
}

UIImageRef UIBarView::backgroundImageForBarPosition_barMetrics(UIBarPosition position, UIBarMetrics metrics) const {
    auto it = backgrounds_.find({position, metrics});
    return it == backgrounds_.end() ? nullptr : it->second;
}

UIImageRef UIBarView::backgroundImageToDraw(UIBarMetrics metrics) const {
    // A null stored image counts as none and the search moves on. With the default metrics the
    // last two tries repeat the first two.
    for (auto [p, m] : {std::pair{position_, metrics}, std::pair{UIBarPositionAny, metrics},
                        std::pair{position_, UIBarMetricsDefault}, std::pair{UIBarPositionAny, UIBarMetricsDefault}})
        if (auto image = backgroundImageForBarPosition_barMetrics(p, m)) return image;
    return nullptr;
}

CGFloat UIBarView::hairlineWidth() { return 1 / UIScreen::mainScreen()->scale(); }

UIColorRef UIBarView::hairlineColor() { return UIColor::colorWithWhite_alpha(0, 0.3); }

UIColorRef UIBarBackdropTint(UIBarStyle style, const UIColorRef& barTintColor) {
    // Scales the colour's own alpha rather than replacing it: a colour at 0.5 ends at 0.425.
    if (barTintColor) return barTintColor->colorWithAlphaComponent(barTintColor->alpha() * 0.85);
    return _UIBackdropView::lookForPrivateStyle(style == UIBarStyleDefault ? 2010 : 2030).tint;
}

void UIBarView::drawBackground(const UIImageRef& image) const {
    // The backing store is drawn before each render, so the blur follows the background image and
    // translucency chosen by then; an unchanged radius leaves the layer as it is.
    static_cast<CABackdropLayer&>(*layer()).setBlurRadius(translucent_ && !image ? kUIBarBackdropBlurRadius : 0);
    const CGRect b = bounds();
    if (image) {
        image->drawInRect(b);
        return;
    }
    UIColorRef color = barTintColor_;
    if (!color) color = barStyle_ == UIBarStyleDefault ? UIColor::colorWithWhite_alpha(0.97, 1) : UIColor::colorWithWhite_alpha(0.11, 1);
    if (translucent_) color = UIBarBackdropTint(barStyle_, barTintColor_);
    color->setFill();
    UIRectFill(b);
}

void UIBarView::drawHairline(bool atBottom) const {
    const CGRect b = bounds();
    const CGFloat hairline = hairlineWidth();
    hairlineColor()->setFill();
    // A bar 44 points high on a screen of scale 2 has its bottom hairline at y 43.5, half a point
    // thick.
    UIRectFillUsingBlendMode(CGRectMake(0, atBottom ? b.size.height - hairline : 0, b.size.width, hairline),
                             kCGBlendModeNormal);
}

void UIBarView::unwatchItems() {
    // The list is taken out before its steps run, so a step that touches unwatch_ cannot disturb
    // the loop, and a second call finds nothing to undo.
    auto unwatch = std::move(unwatch_);
    unwatch_.clear();
    for (auto& step : unwatch) step();
}
