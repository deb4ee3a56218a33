#include "UIKit/UIBarItemViews.h"

#include <algorithm>

#include "UIKit/UIFont.h"

namespace UIBarItemViews {

namespace {
template <class T>
std::shared_ptr<T> attribute(const NSAttributes& attributes, const char* key) {
    const Value* v = attributes.get(key);
    return v ? v->asObject<T>() : nullptr;
}
} // namespace

UIViewRef makeView(const std::shared_ptr<UIBarButtonItem>& item, UIBarMetrics metrics) {
    if (item->customView()) return item->customView();
    if (item->isSpace()) return nullptr;
    auto button = UIButton::buttonWithType(UIButtonTypeSystem);
    const std::string title = item->displayTitle();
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
    if (item->tintColor()) button->setTintColor(item->tintColor());
    button->setEnabled(item->isEnabled());
    button->setTag(static_cast<int>(item->tag()));
    button->setAccessibilityLabel(!item->accessibilityLabel().empty() ? item->accessibilityLabel() : title);
    std::weak_ptr<UIBarButtonItem> weakItem = item;
    button->addAction_forControlEvents(
        [weakItem](UIControl&, UIEvent*) {
            if (auto i = weakItem.lock()) i->sendAction();
        },
        UIControlEventTouchUpInside);
    button->sizeToFit();
    return button;
}

CGFloat widthOf(const UIBarButtonItem& item, UIView* view, CGFloat height) {
    if (item.width() > 0) return item.width();
    if (!view) return 0;
    if (view == item.customView().get()) return view->frame().size.width;
    return std::max<CGFloat>(view->sizeThatFits({0, height}).width, 0);
}

} // namespace UIBarItemViews
