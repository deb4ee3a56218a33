/*
 * Holds what bar items have in common and tells observers when it changes. Setters store the value
 * and then call changed(), which runs the observers' blocks in the order they were added; the
 * title, image and enabled setters return early when the value is the same.
 */
#include "UIKit/UIBarItem.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(UIBarItem, NSObject)
    .property("title", &UIBarItem::title)
    .property("tag", &UIBarItem::tag)
    .property("enabled", &UIBarItem::isEnabled);

void UIBarItem::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    changed();
}

void UIBarItem::setImage(UIImageRef image) {
    if (image == image_) return;
    image_ = std::move(image);
    changed();
}

void UIBarItem::setLandscapeImagePhone(UIImageRef image) {
    landscapeImagePhone_ = std::move(image);
    changed();
}

void UIBarItem::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    changed();
}

void UIBarItem::setImageInsets(UIEdgeInsets insets) {
    imageInsets_ = insets;
    changed();
}

void UIBarItem::setTitleTextAttributes_forState(NSAttributes attributes, UIControlState state) {
    titleAttributes_[state] = std::move(attributes);
    changed();
}

// If just the normal state was set, asking for the disabled state answers the normal attributes.
NSAttributes UIBarItem::titleTextAttributesForState(UIControlState state) const {
    auto it = titleAttributes_.find(state);
    if (it == titleAttributes_.end()) it = titleAttributes_.find(UIControlStateNormal);
    return it == titleAttributes_.end() ? NSAttributes{} : it->second;
}

void UIBarItem::addChangeObserver(const void* key, std::function<void()> block) {
    // Keeps one block per key: adding again replaces the old block and moves the observer to the
    // end of the order.
    removeChangeObserver(key);
    observers_.emplace_back(key, std::move(block));
}

void UIBarItem::removeChangeObserver(const void* key) {
    std::erase_if(observers_, [key](const auto& o) { return o.first == key; });
}

void UIBarItem::changed() {
    // A copy: an observer may remove itself (a bar rebuilding its item views).
    auto observers = observers_;
    // Runs over the copy, so an observer removed during the round is still called in it, and one
    // added waits for the next change.
    for (auto& [key, block] : observers) block();
}
