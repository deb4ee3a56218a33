#pragma once

#include <memory>
#include <vector>

#include "UIKit/UIImageView.h"
#include "UIKit/UIToolbar.h"
#include "Views/QVTopBar.h"

// The framework's toolbar: lays out a left group, a title view centred in the room the items leave
// and a right group (left items, a flexible space, the title item, the same flexible space, right
// items); draws its own background images by position (bottom when `isBottom`) and metrics (compact
// while `isMini`); casts a shadow strip beyond its edge; and on a phone in landscape tells its title
// view and subviews that the bar is compact (QVToolbarMiniBarStateObserver) before each layout.
class QVToolbar : public UIToolbar, public QVTopBar {
public:
    using UIToolbar::UIToolbar;
    ~QVToolbar() override;

    std::vector<UIBarButtonItemRef> leftItems() const override { return leftItems_; }
    void setLeftItems(std::vector<UIBarButtonItemRef> items) override;
    std::vector<UIBarButtonItemRef> rightItems() const override { return rightItems_; }
    void setRightItems(std::vector<UIBarButtonItemRef> items) override;
    // Stores each group that is not equal, element by element, to the current one; rebuilds once.
    void setLeftItems_rightItems(std::vector<UIBarButtonItemRef> leftItems,
                                 std::vector<UIBarButtonItemRef> rightItems) override;
    UIViewRef titleView() const override { return titleView_; }
    void setTitleView(UIViewRef view) override;
    bool isBottom() const override { return bottom_; }
    void setBottom(bool bottom) override;
    UIImageRef shadowImage() const override { return shadowImage_; }
    void setShadowImage(UIImageRef image) override;
    // Compact metrics (non-zero) with the bottom position, compact with any other, default with the
    // bottom position, default with any other: four images. The platform bar's own images are unused.
    void setBackgroundImage_forToolbarPosition_barMetrics(UIImageRef image, UIToolbarPosition position,
                                                          UIBarMetrics metrics) override;
    UIImageRef backgroundImageForToolbarPosition_barMetrics(UIToolbarPosition position,
                                                            UIBarMetrics metrics) const override;
    const UIImageRef& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(UIImageRef image) { backgroundImage_ = std::move(image), setNeedsDisplay(); }
    const UIImageRef& miniBackgroundImage() const { return miniBackgroundImage_; }
    void setMiniBackgroundImage(UIImageRef image) { miniBackgroundImage_ = std::move(image), setNeedsDisplay(); }
    const UIImageRef& backgroundImageBottom() const { return backgroundImageBottom_; }
    void setBackgroundImageBottom(UIImageRef image) { backgroundImageBottom_ = std::move(image), setNeedsDisplay(); }
    const UIImageRef& miniBackgroundImageBottom() const { return miniBackgroundImageBottom_; }
    void setMiniBackgroundImageBottom(UIImageRef image) { miniBackgroundImageBottom_ = std::move(image), setNeedsDisplay(); }

    // Compact: not in a portrait orientation, on a phone (never on a tablet). Read afresh each time.
    bool isMini() const;

    // The item carrying the title view, once made (tests, accessibility).
    const UIBarButtonItemRef& titleViewBarButtonItem() const { return titleViewBarButtonItem_; }
    // The shadow strip while there is a shadow image.
    const std::shared_ptr<UIImageView>& shadowView() const { return shadow_; }
    // The room the items leave for the title view, or the null rectangle when there is none.
    CGRect centerFrame() const;

    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

private:
    void updateItems();
    std::vector<UIView*> toolbarItemSubviews() const;
    void updateControlMiniState();
    void layoutShadow();

    std::vector<UIBarButtonItemRef> leftItems_, rightItems_;
    UIViewRef titleView_;
    UIBarButtonItemRef titleViewBarButtonItem_;
    UIImageRef backgroundImage_, miniBackgroundImage_, backgroundImageBottom_, miniBackgroundImageBottom_;
    UIImageRef shadowImage_;
    std::shared_ptr<UIImageView> shadow_;
    bool bottom_ = false;
};
using QVToolbarRef = std::shared_ptr<QVToolbar>;
