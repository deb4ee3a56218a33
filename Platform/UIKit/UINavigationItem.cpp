/*
 * Holds what one stack level shows in a bar and tells registered observers when it changes. The
 * setters here store their value and end in changed(), which runs the observers' blocks
 * synchronously, unless an early return finds the value unchanged. Single-item setters go through
 * the list setters, so nulls are dropped and observers notified in one place.
 */
#include "UIKit/UINavigationItem.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(UINavigationItem, NSObject)
    .property("title", &UINavigationItem::title)
    .property("hidesBackButton", &UINavigationItem::hidesBackButton);

void UINavigationItem::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    changed();
}

void UINavigationItem::setTitleView(UIViewRef view) {
    if (view == titleView_) return;
    titleView_ = std::move(view);
    changed();
}

// A null item yields an empty list and so clears the left side; a non-null one replaces all the
// left items.
void UINavigationItem::setLeftBarButtonItem_animated(UIBarButtonItemRef item, bool animated) {
    std::vector<UIBarButtonItemRef> items;
    if (item) items.push_back(std::move(item));
    setLeftBarButtonItems_animated(std::move(items), animated);
}

void UINavigationItem::setRightBarButtonItem_animated(UIBarButtonItemRef item, bool animated) {
    std::vector<UIBarButtonItemRef> items;
    if (item) items.push_back(std::move(item));
    setRightBarButtonItems_animated(std::move(items), animated);
}

void UINavigationItem::setLeftBarButtonItems_animated(std::vector<UIBarButtonItemRef> items, bool) {
    std::erase(items, nullptr);
    left_ = std::move(items);
    changed();
}

void UINavigationItem::setRightBarButtonItems_animated(std::vector<UIBarButtonItemRef> items, bool) {
    std::erase(items, nullptr);
    right_ = std::move(items);
    changed();
}

void UINavigationItem::setBackBarButtonItem(UIBarButtonItemRef item) {
    back_ = std::move(item);
    changed();
}

void UINavigationItem::setHidesBackButton_animated(bool hides, bool) {
    if (hides == hidesBackButton_) return;
    hidesBackButton_ = hides;
    changed();
}

void UINavigationItem::setLeftItemsSupplementBackButton(bool s) {
    supplementBack_ = s;
    changed();
}

// One block per key: adding again under the same key replaces the earlier block and moves it to
// the end of the calling order.
void UINavigationItem::addChangeObserver(const void* key, std::function<void()> block) {
    removeChangeObserver(key);
    observers_.emplace_back(key, std::move(block));
}

void UINavigationItem::removeChangeObserver(const void* key) {
    std::erase_if(observers_, [key](const auto& o) { return o.first == key; });
}

void UINavigationItem::changed() {
    // Iterates over a copy because a block may add or remove observers, which would invalidate
    // iterators into observers_. A block removed during the round still runs in it.
    auto observers = observers_;
    for (auto& [key, block] : observers) block();
}
