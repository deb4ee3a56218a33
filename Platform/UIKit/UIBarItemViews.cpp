/*
 * Turns bar button items into views and lays those views out in a row. The work runs in three
 * steps: make an item's view, measure its width, then place the slots holding both; no state is
 * kept here between them. A button made here takes its title, colours and enabled state from the
 * item at that moment and does not follow later changes.
 */
#include "UIKit/UIBarItemViews.h"

#include <algorithm>

#include "UIKit/UIFont.h"

namespace UIBarItemViews {

UIViewRef makeView(const std::shared_ptr<UIBarButtonItem>& item, UIBarMetrics metrics) {
    if (item->customView()) return item->customView();
    if (item->isSpace()) return nullptr;
    auto button = UIButton::buttonWithType(UIButtonTypeSystem);
    const std::string title = item->displayTitle();
    // The item's own title decides, not the display title: an item with both an image and a title
    // shows the title. An image button still gets the display title as its fallback accessibility
    // label.
    if (item->image() && item->title().empty()) {
        button->setImage_forState(metrics == UIBarMetricsCompact && item->landscapeImagePhone() ? item->landscapeImagePhone()
                                                                                              : item->image(),
                                  UIControlStateNormal);
    } else {
        button->setTitle_forState(title, UIControlStateNormal);
    }
    const NSAttributes attributes = item->titleTextAttributesForState(UIControlStateNormal);
    UIFontRef font = attribute<UIFont>(attributes, NSFontAttributeName);
    if (!font)
        font = item->style() == UIBarButtonItemStyleDone ? UIFont::boldSystemFontOfSize(17) : UIFont::systemFontOfSize(17);
    button->titleLabel()->setFont(font);
    for (UIControlState state : {UIControlStateNormal, UIControlStateHighlighted, UIControlStateDisabled}) {
        const NSAttributes a = item->titleTextAttributesForState(state);
        if (auto color = attribute<UIColor>(a, NSForegroundColorAttributeName))
            button->setTitleColor_forState(color, state);
        if (auto background = item->backgroundImageForState_barMetrics(state, metrics))
            button->setBackgroundImage_forState(background, state);
    }
    // A bordered item draws its title inside its background, so it keeps clear of the border.
    if (button->backgroundImageForState(UIControlStateNormal) && !button->titleForState(UIControlStateNormal).empty())
        button->setContentEdgeInsets(UIEdgeInsetsMake(0, 8, 0, 8));
    if (item->tintColor()) button->setTintColor(item->tintColor());
    button->setEnabled(item->isEnabled());
    button->setTag(static_cast<int>(item->tag()));
    button->setAccessibilityLabel(!item->accessibilityLabel().empty() ? item->accessibilityLabel() : title);
    // The action holds the item weakly, since a strong capture would keep the item alive as long
    // as the button. A tap after the item is gone does nothing.
    std::weak_ptr<UIBarButtonItem> weakItem = item;
    button->addAction_forControlEvents(
        [weakItem](UIControl&, UIEvent*) {
            if (auto i = weakItem.lock()) i->sendAction();
        },
        UIControlEventTouchUpInside);
    // Comes after the title, font, image and insets, since these decide the size; layOutRow later
    // reads the frame's height.
    button->sizeToFit();
    return button;
}

CGFloat widthOf(const UIBarButtonItem& item, UIView* view, CGFloat height) {
    if (item.width() > 0) return item.width();
    if (!view) return 0;
    // A custom view keeps the width its frame already has and is not asked to fit.
    if (view == item.customView().get()) return view->frame().size.width;
    return std::max<CGFloat>(view->sizeThatFits({0, height}).width, 0);
}

CGFloat layOutRow(const std::vector<Slot>& slots, const Row& row, CGFloat height) {
    // A spacing follows a slot when neither it nor the next one is a space.
    auto spacingAfter = [&slots, &row](size_t i) {
        return !slots[i].space && (i + 1 == slots.size() || !slots[i + 1].space) ? row.spacing : 0;
    };
    CGFloat used = 0;
    size_t flexible = 0, gaps = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].flexible)
            ++flexible;
        else
            used += slots[i].width;
        if (i + 1 < slots.size() && spacingAfter(i) > 0) ++gaps;
    }
    // Example: length 320, fixed slots of 50 and 70 with a flexible space between them, spacing
    // 10. No gap is counted beside a space, so it gets 200. An overfull row leaves 0 here, and the
    // fixed slots run past the length.
    const CGFloat free = std::max<CGFloat>(row.length - used - row.spacing * static_cast<CGFloat>(gaps), 0);
    const CGFloat share = flexible ? free / static_cast<CGFloat>(flexible) : 0;
    CGFloat x = row.start;
    for (size_t i = 0; i < slots.size(); ++i) {
        const Slot& slot = slots[i];
        const CGFloat w = slot.flexible ? share : slot.width;
        // From the right, x is the slot's right edge, so the width comes off before placing; from
        // the left it is added afterwards.
        if (row.fromTheRight) x -= w;
        if (UIView* view = slot.view) {
            CGFloat vh = height;
            if (!row.fillHeight) {
                vh = view->frame().size.height;
                if (vh <= 0 || vh > height) vh = std::min<CGFloat>(height, 30);
            }
            view->setFrame(CGRectMake(x, (height - vh) / 2, w, vh));
        }
        if (!row.fromTheRight) x += w;
        x += row.fromTheRight ? -spacingAfter(i) : spacingAfter(i);
    }
    return x;
}

} // namespace UIBarItemViews
