#pragma once

#include <memory>
#include <vector>

#include "UIKit/UINavigationBar.h"
#include "Views/QVTopBar.h"

// A navigation bar speaking the bar protocol: it holds one navigation item (pushed when made, with
// an empty title) whose left and right items and title view are the protocol's; background images
// go to the platform bar's images by position and metrics unchanged; `isBottom` is only stored.
class QVNavigationBar : public UINavigationBar, public QVTopBar {
public:
    QVNavigationBar() : QVNavigationBar(CGRectZero) {}
    explicit QVNavigationBar(CGRect frame);

    std::vector<UIBarButtonItemRef> leftItems() const override;
    void setLeftItems(std::vector<UIBarButtonItemRef> items) override;
    std::vector<UIBarButtonItemRef> rightItems() const override;
    void setRightItems(std::vector<UIBarButtonItemRef> items) override;
    void setLeftItems_rightItems(std::vector<UIBarButtonItemRef> leftItems,
                                 std::vector<UIBarButtonItemRef> rightItems) override;
    UIViewRef titleView() const override;
    void setTitleView(UIViewRef view) override;
    bool isBottom() const override { return bottom_; }
    void setBottom(bool bottom) override { bottom_ = bottom; }
    UIImageRef shadowImage() const override { return UINavigationBar::shadowImage(); }
    void setShadowImage(UIImageRef image) override { UINavigationBar::setShadowImage(std::move(image)); }
    void setBackgroundImage_forToolbarPosition_barMetrics(UIImageRef image, UIToolbarPosition position,
                                                          UIBarMetrics metrics) override;
    UIImageRef backgroundImageForToolbarPosition_barMetrics(UIToolbarPosition position,
                                                            UIBarMetrics metrics) const override;

private:
    bool bottom_ = false;
};
using QVNavigationBarRef = std::shared_ptr<QVNavigationBar>;
