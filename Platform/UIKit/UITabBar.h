#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "UIKit/UIBarView.h"
#include "UIKit/UITabBarItem.h"

class UITabBar;
class UITabBarAppearance;

class UITabBarDelegate {
public:
    virtual ~UITabBarDelegate() = default;
    virtual void tabBar_didSelectItem(UITabBar*, UITabBarItem*) {}
};

// A row of tab bar items of equal width, 49 points high: each shows its image (the selected image
// while selected) above its title, in the tint colour while selected and grey otherwise, with its
// badge in a red capsule at the image's top right. A tap on an item selects it (a tab bar
// controller's bar asks the controller instead). The background is drawn like a toolbar's, with a
// hairline along the top edge.
class UITabBar : public UIBarView {
public:
    static constexpr CGFloat kHeight = 49;

    UITabBar() : UITabBar(CGRectZero) {}
    explicit UITabBar(CGRect frame);
    ~UITabBar() override;

    const std::vector<UITabBarItemRef>& items() const { return items_; }
    void setItems(std::vector<UITabBarItemRef> items) { setItems_animated(std::move(items), false); }
    void setItems_animated(std::vector<UITabBarItemRef> items, bool animated);
    const UITabBarItemRef& selectedItem() const { return selected_; }
    // An item not in the bar selects none.
    void setSelectedItem(UITabBarItemRef item);
    // Held weakly.
    void setDelegate(const std::shared_ptr<UITabBarDelegate>& d) { delegate_ = d; }
    std::shared_ptr<UITabBarDelegate> delegate() const { return delegate_.lock(); }

    // The colour of the selected item (the tint colour when not set).
    const UIColorRef& selectedImageTintColor() const { return selectedTint_; }
    void setSelectedImageTintColor(UIColorRef color);
    const UIColorRef& unselectedItemTintColor() const { return unselectedTint_; }
    void setUnselectedItemTintColor(UIColorRef color);
    const UIImageRef& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(UIImageRef image);
    const UIImageRef& shadowImage() const { return shadowImage_; }
    void setShadowImage(UIImageRef image);

    static UITabBarAppearance& appearance();

    // The control showing an item (its accessibility label is the item's title), or nullptr.
    UIView* viewForItem(const UITabBarItem* item) const;
    // A tap on the item, as the user makes it.
    void itemTapped(const UITabBarItemRef& item);

    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;
    void tintColorDidChange() override;

protected:
    // A tab bar controller decides what a tap selects.
    std::function<void(const UITabBarItemRef&)> tapHandler_;
    friend class UITabBarController;

private:
    void rebuild();
    void refreshButtons();

    std::vector<UITabBarItemRef> items_;
    UITabBarItemRef selected_;
    std::vector<UIViewRef> buttons_;
    std::weak_ptr<UITabBarDelegate> delegate_;
    UIColorRef selectedTint_, unselectedTint_;
    UIImageRef backgroundImage_, shadowImage_;
};
using UITabBarRef = std::shared_ptr<UITabBar>;

class UITabBarAppearance : public UIBarAppearanceRecorder<UITabBar> {
public:
    void setSelectedImageTintColor(UIColorRef c) {
        record("selectedImageTintColor", [c](UITabBar& b) { b.setSelectedImageTintColor(c); });
    }
    void setBackgroundImage(UIImageRef i) { record("backgroundImage", [i](UITabBar& b) { b.setBackgroundImage(i); }); }
    void setShadowImage(UIImageRef i) { record("shadowImage", [i](UITabBar& b) { b.setShadowImage(i); }); }
};
