#include "UIKit/UIBarView.h"

#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"

UIBarView::UIBarView(CGRect frame, UIBarPosition position) : UIView(frame), position_(position) { setOpaque(false); }

UIBarView::~UIBarView() { unwatchItems(); }

void UIBarView::setBarStyle(UIBarStyle style) {
    barStyle_ = style;
    barStyleDidChange();
    setNeedsDisplay();
}

void UIBarView::setTranslucent(bool translucent) {
    translucent_ = translucent;
    setNeedsDisplay();
}

void UIBarView::setBarTintColor(UIColorRef color) {
    barTintColor_ = std::move(color);
    setNeedsDisplay();
}

void UIBarView::setBarPosition(UIBarPosition position) {
    position_ = position;
    setNeedsDisplay();
}

void UIBarView::setBackgroundImage_forBarPosition_barMetrics(UIImageRef image, UIBarPosition position,
                                                             UIBarMetrics metrics) {
    backgrounds_[{position, metrics}] = std::move(image);
    setNeedsDisplay();
}

UIImageRef UIBarView::backgroundImageForBarPosition_barMetrics(UIBarPosition position, UIBarMetrics metrics) const {
    auto it = backgrounds_.find({position, metrics});
    return it == backgrounds_.end() ? nullptr : it->second;
}

UIImageRef UIBarView::backgroundImageToDraw(UIBarMetrics metrics) const {
    for (auto [p, m] : {std::pair{position_, metrics}, std::pair{UIBarPositionAny, metrics},
                        std::pair{position_, UIBarMetricsDefault}, std::pair{UIBarPositionAny, UIBarMetricsDefault}})
        if (auto image = backgroundImageForBarPosition_barMetrics(p, m)) return image;
    return nullptr;
}

CGFloat UIBarView::hairlineWidth() { return 1 / UIScreen::mainScreen()->scale(); }

UIColorRef UIBarView::hairlineColor() { return UIColor::colorWithWhite_alpha(0, 0.3); }

void UIBarView::drawBackground(const UIImageRef& image) const {
    const CGRect b = bounds();
    if (image) {
        image->drawInRect(b);
        return;
    }
    UIColorRef color = barTintColor_;
    if (!color) color = barStyle_ == UIBarStyleDefault ? UIColor::colorWithWhite_alpha(0.97, 1) : UIColor::colorWithWhite_alpha(0.11, 1);
    if (translucent_) color = color->colorWithAlphaComponent(color->alpha() * 0.94);
    color->setFill();
    UIRectFill(b);
}

void UIBarView::drawHairline(bool atBottom) const {
    const CGRect b = bounds();
    const CGFloat hairline = hairlineWidth();
    hairlineColor()->setFill();
    UIRectFillUsingBlendMode(CGRectMake(0, atBottom ? b.size.height - hairline : 0, b.size.width, hairline),
                             kCGBlendModeNormal);
}

void UIBarView::unwatchItems() {
    auto unwatch = std::move(unwatch_);
    unwatch_.clear();
    for (auto& step : unwatch) step();
}
