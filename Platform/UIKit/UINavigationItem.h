#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIView.h"

// What a navigation bar shows for one level of a navigation stack: a title or title view, left and
// right items, and the back item the next level shows to come back here. Bars watch their items.
class UINavigationItem : public NSObject {
public:
    UINavigationItem() = default;
    explicit UINavigationItem(std::string title) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const UIViewRef& titleView() const { return titleView_; }
    void setTitleView(UIViewRef view);
    const std::string& prompt() const { return prompt_; }
    void setPrompt(std::string prompt) { prompt_ = std::move(prompt); }

    UIBarButtonItemRef leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    void setLeftBarButtonItem(UIBarButtonItemRef item) { setLeftBarButtonItem_animated(std::move(item), false); }
    void setLeftBarButtonItem_animated(UIBarButtonItemRef item, bool animated);
    UIBarButtonItemRef rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setRightBarButtonItem(UIBarButtonItemRef item) { setRightBarButtonItem_animated(std::move(item), false); }
    void setRightBarButtonItem_animated(UIBarButtonItemRef item, bool animated);
    // Left items run from the left edge inwards, right items from the right edge inwards.
    const std::vector<UIBarButtonItemRef>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<UIBarButtonItemRef> items) { setLeftBarButtonItems_animated(std::move(items), false); }
    void setLeftBarButtonItems_animated(std::vector<UIBarButtonItemRef> items, bool animated);
    const std::vector<UIBarButtonItemRef>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<UIBarButtonItemRef> items) { setRightBarButtonItems_animated(std::move(items), false); }
    void setRightBarButtonItems_animated(std::vector<UIBarButtonItemRef> items, bool animated);

    // The item shown on the next level's back button (its title; else this item's title, else "Back").
    const UIBarButtonItemRef& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(UIBarButtonItemRef item);
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides) { setHidesBackButton_animated(hides, false); }
    void setHidesBackButton_animated(bool hides, bool animated);
    // With left items, whether the back button still shows (before them).
    bool leftItemsSupplementBackButton() const { return supplementBack_; }
    void setLeftItemsSupplementBackButton(bool s);

    void addChangeObserver(const void* key, std::function<void()> block);
    void removeChangeObserver(const void* key);

private:
    void changed();

    std::string title_, prompt_;
    UIViewRef titleView_;
    std::vector<UIBarButtonItemRef> left_, right_;
    UIBarButtonItemRef back_;
    bool hidesBackButton_ = false, supplementBack_ = false;
    std::vector<std::pair<const void*, std::function<void()>>> observers_;
};
using UINavigationItemRef = std::shared_ptr<UINavigationItem>;
