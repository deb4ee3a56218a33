/*
 * Keeps a row of bar button items and the views showing them in step. Setting the items, or a
 * change reported through watchItems, runs rebuild, which replaces the item views and asks for
 * layout; layoutSubviews then turns the stored pairs into slots for UIBarItemViews::layOutRow.
 * Background images go through the setter in UIBarView, while shadow images are kept here by
 * position.
 */
#include "UIKit/UIToolbar.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIBarItemViews.h"

OBJC_REGISTER_CLASS(UIToolbar, UIView);

namespace {
constexpr CGFloat kToolbarEdge = 12;
constexpr CGFloat kSpacing = 8;
} // namespace

UIToolbarAppearance& UIToolbar::appearance() {
    // Made on first use and never deleted, so it stays valid for toolbars created or destroyed
    // while the program exits.
    static auto* proxy = new UIToolbarAppearance();
    return *proxy;
}

UIToolbar::UIToolbar(CGRect frame) : UIBarView(frame, UIBarPositionBottom) { appearance().applyTo(*this); }

UIToolbar::~UIToolbar() = default;

void UIToolbar::setItems_animated(std::vector<UIBarButtonItemRef> items, bool) {
    // Nulls must go before the items are stored, because layoutSubviews dereferences each item
    // without a check.
    std::erase(items, nullptr);
    items_ = std::move(items);
    watchItems(items_, [this] { rebuild(); });
    rebuild();
}

void UIToolbar::rebuild() {
    // A view that has since moved to another parent is left there.
    for (auto& [item, view] : views_)
        if (view && view->superview() == this) view->removeFromSuperview();
    views_.clear();
    for (auto& item : items_) {
        auto view = UIBarItemViews::makeView(item, UIBarMetricsDefault);
        // The pair is kept even without a view, so that a space still gets its slot in the row.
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

void UIToolbar::setBackgroundImage_forToolbarPosition_barMetrics(UIImageRef image, UIToolbarPosition position,
                                                                 UIBarMetrics metrics) {
    setBackgroundImage_forBarPosition_barMetrics(std::move(image), position, metrics);
}
UIImageRef UIToolbar::backgroundImageForToolbarPosition_barMetrics(UIToolbarPosition position, UIBarMetrics metrics) const {
    return backgroundImageForBarPosition_barMetrics(position, metrics);
}
void UIToolbar::setShadowImage_forToolbarPosition(UIImageRef image, UIToolbarPosition position) {
    shadows_[position] = std::move(image);
    setNeedsDisplay();
}
UIImageRef UIToolbar::shadowImageForToolbarPosition(UIToolbarPosition position) const {
    // Looked up with find, since operator[] would add an entry and cannot be used in a const
    // method.
    auto it = shadows_.find(position);
    return it == shadows_.end() ? nullptr : it->second;
}

// A width of zero or less falls back to the current width; the proposed height is ignored.
CGSize UIToolbar::sizeThatFits(CGSize size) const { return {size.width > 0 ? size.width : bounds().size.width, kHeight}; }

void UIToolbar::layoutSubviews() {
    const CGSize size = bounds().size;
    std::vector<UIBarItemViews::Slot> slots;
    for (auto& [item, view] : views_) {
        const bool flexible = item->isFlexibleSpace();
        slots.push_back({view.get(), flexible ? 0 : UIBarItemViews::widthOf(*item, view.get(), size.height), flexible,
                         item->isSpace()});
    }
    // The edge comes off both sides: a bar 320 points wide gives the row 296 points, from 12 to
    // 308.
    UIBarItemViews::layOutRow(slots, {.start = kToolbarEdge, .length = size.width - 2 * kToolbarEdge, .spacing = kSpacing}, size.height);
}

void UIToolbar::drawRect(CGRect) {
    // Set images are drawn as they are, without the hairline.
    const UIImageRef image = backgroundImageToDraw(UIBarMetricsDefault);
    drawBackground(image);
    if (!image) drawHairline(barPosition() == UIBarPositionTop);
}
