#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "UIKit/NSAttributedString.h"
#include "UIKit/UIBarView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationItem.h"

class UINavigationBar;
class UINavigationBarAppearance;

class UINavigationBarDelegate {
public:
    virtual ~UINavigationBarDelegate() = default;
    virtual bool navigationBar_shouldPushItem(UINavigationBar*, UINavigationItem*) { return true; }
    virtual void navigationBar_didPushItem(UINavigationBar*, UINavigationItem*) {}
    virtual bool navigationBar_shouldPopItem(UINavigationBar*, UINavigationItem*) { return true; }
    virtual void navigationBar_didPopItem(UINavigationBar*, UINavigationItem*) {}
};

// A bar of navigation items (a stack): it shows the top item's title (or title view) in the middle,
// its left items (or a back button titled after the item below: its back item's title, else its
// title, else "Back") and its right items. The back button pops the top item (a navigation
// controller's bar pops the controller instead). 44 points high; the background is the background
// image for the bar's position and metrics, else the bar tint colour, else white (black for the black
// styles), slightly see-through while translucent; a hairline (or the shadow image) runs below it.
class UINavigationBar : public UIBarView {
public:
    static constexpr CGFloat kHeight = 44;

    UINavigationBar() : UINavigationBar(CGRectZero) {}
    explicit UINavigationBar(CGRect frame);
    ~UINavigationBar() override;

    // --- Items ---
    const std::vector<UINavigationItemRef>& items() const { return items_; }
    void setItems(std::vector<UINavigationItemRef> items) { setItems_animated(std::move(items), false); }
    void setItems_animated(std::vector<UINavigationItemRef> items, bool animated);
    void pushNavigationItem_animated(UINavigationItemRef item, bool animated);
    // Answers the popped item (nullptr when the delegate refuses or there is none).
    UINavigationItemRef popNavigationItemAnimated(bool animated);
    UINavigationItemRef topItem() const { return items_.empty() ? nullptr : items_.back(); }
    UINavigationItemRef backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2]; }
    // Held weakly.
    void setDelegate(const std::shared_ptr<UINavigationBarDelegate>& d) { delegate_ = d; }
    std::shared_ptr<UINavigationBarDelegate> delegate() const { return delegate_.lock(); }

    // --- Look ---
    const NSAttributes& titleTextAttributes() const { return titleAttributes_; }
    void setTitleTextAttributes(NSAttributes attributes);
    void setBackgroundImage_forBarMetrics(UIImageRef image, UIBarMetrics metrics) {
        setBackgroundImage_forBarPosition_barMetrics(std::move(image), UIBarPositionAny, metrics);
    }
    UIImageRef backgroundImageForBarMetrics(UIBarMetrics metrics) const {
        return backgroundImageForBarPosition_barMetrics(UIBarPositionAny, metrics);
    }
    using UIBarView::setBackgroundImage_forBarPosition_barMetrics;
    using UIBarView::backgroundImageForBarPosition_barMetrics;
    const UIImageRef& shadowImage() const { return shadowImage_; }
    void setShadowImage(UIImageRef image);
    // Top, unless the bar says otherwise (a bar at the bottom of a screen).
    using UIBarView::barPosition;
    using UIBarView::setBarPosition;

    static UINavigationBarAppearance& appearance();

    // --- What it shows (tests, accessibility) ---
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    // The back button, or nullptr when none shows.
    const std::shared_ptr<UIButton>& backButton() const { return backButton_; }
    // The view showing a bar button item of the top item, or nullptr.
    UIView* viewForItem(const UIBarButtonItem* item) const;
    // Taps the back button: pops as the user would.
    void backButtonTapped();

    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

protected:
    void barStyleDidChange() override { rebuild(); }

    // A navigation controller pops its controller instead of the bar popping the item.
    std::function<void()> backHandler_;
    friend class UINavigationController;

private:
    void observeItems();
    void rebuild();
    UIBarMetrics metrics() const;

    std::vector<UINavigationItemRef> items_;
    std::weak_ptr<UINavigationBarDelegate> delegate_;
    NSAttributes titleAttributes_;
    UIImageRef shadowImage_;

    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIButton> backButton_;
    std::shared_ptr<UIImageView> shadowView_;
    UIViewRef titleView_;
    std::vector<std::pair<UIBarButtonItemRef, UIViewRef>> leftViews_, rightViews_;
};
using UINavigationBarRef = std::shared_ptr<UINavigationBar>;

// UINavigationBar::appearance(): the bar looks the application sets once for all bars.
class UINavigationBarAppearance : public UIBarAppearanceRecorder<UINavigationBar> {
public:
    void setTitleTextAttributes(NSAttributes a) {
        record("titleTextAttributes", [a](UINavigationBar& b) { b.setTitleTextAttributes(a); });
    }
    void setBackgroundImage_forBarMetrics(UIImageRef image, UIBarMetrics metrics) {
        setBackgroundImage_forBarPosition_barMetrics(std::move(image), UIBarPositionAny, metrics);
    }
    void setBackgroundImage_forBarPosition_barMetrics(UIImageRef image, UIBarPosition position, UIBarMetrics metrics) {
        recordBackgroundImage(std::move(image), position, metrics);
    }
    void setShadowImage(UIImageRef image) { record("shadowImage", [image](UINavigationBar& b) { b.setShadowImage(image); }); }
};
