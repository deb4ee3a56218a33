#include "UIKit/UIToolbar.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIBarItemViews.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"

OBJC_REGISTER_CLASS(UIToolbar, UIView);

namespace {
constexpr CGFloat kEdge = 12;
constexpr CGFloat kSpacing = 8;
} // namespace

UIToolbarAppearance& UIToolbar::appearance() {
    static auto* proxy = new UIToolbarAppearance();
    return *proxy;
}

UIToolbar::UIToolbar(CGRect frame) : UIView(frame) {
    setOpaque(false);
    appearance().applyTo(*this);
}

UIToolbar::~UIToolbar() {
    for (auto& item : items_) item->removeChangeObserver(this);
}

void UIToolbar::setItems_animated(std::vector<UIBarButtonItemRef> items, bool) {
    std::erase(items, nullptr);
    for (auto& item : items_) item->removeChangeObserver(this);
    items_ = std::move(items);
    for (auto& item : items_) item->addChangeObserver(this, [this] { rebuild(); });
    rebuild();
}

void UIToolbar::rebuild() {
    for (auto& [item, view] : views_)
        if (view && view->superview() == this) view->removeFromSuperview();
    views_.clear();
    for (auto& item : items_) {
        auto view = UIBarItemViews::makeView(item, UIBarMetricsDefault);
        views_.emplace_back(item, view);
        if (view) addSubview(view);
    }
    setNeedsLayout();
}

UIView* UIToolbar::viewForItem(const UIBarButtonItem* item) const {
    for (const auto& [i, v] : views_)
        if (i.get() == item) return v.get();
    return nullptr;
}

void UIToolbar::setBarStyle(UIBarStyle style) {
    barStyle_ = style;
    setNeedsDisplay();
}
void UIToolbar::setTranslucent(bool translucent) {
    translucent_ = translucent;
    setNeedsDisplay();
}
void UIToolbar::setBarTintColor(UIColorRef color) {
    barTintColor_ = std::move(color);
    setNeedsDisplay();
}
void UIToolbar::setBackgroundImage_forToolbarPosition_barMetrics(UIImageRef image, UIToolbarPosition position,
                                                                 UIBarMetrics metrics) {
    backgrounds_[{position, metrics}] = std::move(image);
    setNeedsDisplay();
}
UIImageRef UIToolbar::backgroundImageForToolbarPosition_barMetrics(UIToolbarPosition position, UIBarMetrics metrics) const {
    auto it = backgrounds_.find({position, metrics});
    return it == backgrounds_.end() ? nullptr : it->second;
}
void UIToolbar::setShadowImage_forToolbarPosition(UIImageRef image, UIToolbarPosition position) {
    shadows_[position] = std::move(image);
    setNeedsDisplay();
}
UIImageRef UIToolbar::shadowImageForToolbarPosition(UIToolbarPosition position) const {
    auto it = shadows_.find(position);
    return it == shadows_.end() ? nullptr : it->second;
}
void UIToolbar::setBarPosition(UIBarPosition position) {
    position_ = position;
    setNeedsDisplay();
}

CGSize UIToolbar::sizeThatFits(CGSize size) const { return {size.width > 0 ? size.width : bounds().size.width, kHeight}; }

void UIToolbar::layoutSubviews() {
    const CGSize size = bounds().size;
    const CGFloat h = size.height;
    std::vector<CGFloat> widths;
    CGFloat used = 0;
    size_t flexible = 0, gaps = 0;
    for (auto& [item, view] : views_) {
        const CGFloat w = item->isFlexibleSpace() ? 0 : UIBarItemViews::widthOf(*item, view.get(), h);
        widths.push_back(w);
        used += w;
        if (item->isFlexibleSpace()) ++flexible;
    }
    // Spaces stand for gaps of their own: no spacing is added next to them.
    for (size_t i = 0; i + 1 < views_.size(); ++i)
        if (!views_[i].first->isSpace() && !views_[i + 1].first->isSpace()) ++gaps;
    const CGFloat free = std::max<CGFloat>(size.width - 2 * kEdge - used - kSpacing * static_cast<CGFloat>(gaps), 0);
    const CGFloat share = flexible ? free / static_cast<CGFloat>(flexible) : 0;
    CGFloat x = kEdge;
    for (size_t i = 0; i < views_.size(); ++i) {
        auto& [item, view] = views_[i];
        const CGFloat w = item->isFlexibleSpace() ? share : widths[i];
        if (view) {
            CGFloat vh = view->frame().size.height;
            if (vh <= 0 || vh > h) vh = std::min<CGFloat>(h, 30);
            view->setFrame(CGRectMake(x, (h - vh) / 2, w, vh));
        }
        x += w;
        if (i + 1 < views_.size() && !item->isSpace() && !views_[i + 1].first->isSpace()) x += kSpacing;
    }
}

void UIToolbar::drawRect(CGRect) {
    const CGRect b = bounds();
    UIImageRef image = backgroundImageForToolbarPosition_barMetrics(position_, UIBarMetricsDefault);
    if (!image) image = backgroundImageForToolbarPosition_barMetrics(UIBarPositionAny, UIBarMetricsDefault);
    if (image) {
        image->drawInRect(b);
        return;
    }
    UIColorRef color = barTintColor_;
    if (!color) color = barStyle_ == UIBarStyleDefault ? UIColor::colorWithWhite_alpha(0.97, 1) : UIColor::colorWithWhite_alpha(0.11, 1);
    if (translucent_) color = color->colorWithAlphaComponent(color->alpha() * 0.94);
    color->setFill();
    UIRectFill(b);
    const CGFloat hairline = 1 / UIScreen::mainScreen()->scale();
    UIColor::colorWithWhite_alpha(0, 0.3)->setFill();
    UIRectFillUsingBlendMode(position_ == UIBarPositionTop ? CGRectMake(0, b.size.height - hairline, b.size.width, hairline)
                                             : CGRectMake(0, 0, b.size.width, hairline),
                             kCGBlendModeNormal);
}
