/*
 * Builds tab items from a title with images or from a system kind, and calls changed() when the
 * selected image or the badge is set, so that whoever watches the item can update.
 */
#include "UIKit/UITabBarItem.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(UITabBarItem, UIBarItem).property("badgeValue", &UITabBarItem::badgeValue);

namespace {
const char* tabSystemTitle(UITabBarSystemItem item) {
    switch (item) {
    case UITabBarSystemItemMore: return "More";
    case UITabBarSystemItemFavorites: return "Favorites";
    case UITabBarSystemItemFeatured: return "Featured";
    case UITabBarSystemItemTopRated: return "Top Rated";
    case UITabBarSystemItemRecents: return "Recents";
    case UITabBarSystemItemContacts: return "Contacts";
    case UITabBarSystemItemHistory: return "History";
    case UITabBarSystemItemBookmarks: return "Bookmarks";
    case UITabBarSystemItemSearch: return "Search";
    case UITabBarSystemItemDownloads: return "Downloads";
    case UITabBarSystemItemMostRecent: return "Most Recent";
    case UITabBarSystemItemMostViewed: return "Most Viewed";
    }
    // Reached for a value outside the listed kinds, which gives an item with an empty title.
    return "";
}
} // namespace

UITabBarItem::UITabBarItem(std::string title, UIImageRef image, int64_t tag) {
    setTitle(std::move(title));
    setImage(std::move(image));
    setTag(tag);
}

UITabBarItem::UITabBarItem(std::string title, UIImageRef image, UIImageRef selectedImage)
    : selectedImage_(std::move(selectedImage)) {
    setTitle(std::move(title));
    setImage(std::move(image));
}

UITabBarItem::UITabBarItem(UITabBarSystemItem systemItem, int64_t tag) {
    // A system kind supplies just the title; no image is set here.
    setTitle(tabSystemTitle(systemItem));
    setTag(tag);
}

void UITabBarItem::setSelectedImage(UIImageRef image) {
    selectedImage_ = std::move(image);
    changed();
}

void UITabBarItem::setBadgeValue(std::string badge) {
    // Setting the same badge again reports no change, which spares watchers a needless refresh;
    // setSelectedImage has no such check.
    if (badge == badge_) return;
    badge_ = std::move(badge);
    changed();
}
