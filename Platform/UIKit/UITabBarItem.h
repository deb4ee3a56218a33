#pragma once

#include <memory>
#include <string>

#include "UIKit/UIBarItem.h"

enum UITabBarSystemItem : int64_t {
    UITabBarSystemItemMore = 0,
    UITabBarSystemItemFavorites = 1,
    UITabBarSystemItemFeatured = 2,
    UITabBarSystemItemTopRated = 3,
    UITabBarSystemItemRecents = 4,
    UITabBarSystemItemContacts = 5,
    UITabBarSystemItemHistory = 6,
    UITabBarSystemItemBookmarks = 7,
    UITabBarSystemItemSearch = 8,
    UITabBarSystemItemDownloads = 9,
    UITabBarSystemItemMostRecent = 10,
    UITabBarSystemItemMostViewed = 11,
};

// One tab of a tab bar: title, image, selected image, tag and badge.
class UITabBarItem : public UIBarItem {
public:
    UITabBarItem() = default;
    // initWithTitle:image:tag:
    UITabBarItem(std::string title, UIImageRef image, int64_t tag);
    // initWithTitle:image:selectedImage:
    UITabBarItem(std::string title, UIImageRef image, UIImageRef selectedImage);
    // initWithTabBarSystemItem:tag: (the system item's English name as title)
    UITabBarItem(UITabBarSystemItem systemItem, int64_t tag);

    // The image shown while selected; the image when none was set.
    UIImageRef selectedImage() const { return selectedImage_ ? selectedImage_ : image(); }
    void setSelectedImage(UIImageRef image);
    // Empty: no badge.
    const std::string& badgeValue() const { return badge_; }
    void setBadgeValue(std::string badge);

private:
    UIImageRef selectedImage_;
    std::string badge_;
};
using UITabBarItemRef = std::shared_ptr<UITabBarItem>;
