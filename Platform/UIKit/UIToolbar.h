#pragma once

#include <map>
#include <memory>
#include <vector>

#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIBarView.h"

class UIToolbarAppearance;

// A bar of bar button items, laid out left to right: 12 points from each edge, 8 points apart,
// flexible spaces sharing what is left and fixed spaces taking their width. Its only subviews are the
// item views (a subclass may add its own). It draws its background (the image for its position and
// metrics, else the bar tint colour, else white or black by style, slightly see-through while
// translucent) and a hairline on its top edge (its bottom edge at the top of a screen). 44 points high.
class UIToolbar : public UIBarView {
public:
    static constexpr CGFloat kHeight = 44;

    UIToolbar() : UIToolbar(CGRectZero) {}
    explicit UIToolbar(CGRect frame);
    ~UIToolbar() override;

    const std::vector<UIBarButtonItemRef>& items() const { return items_; }
    void setItems(std::vector<UIBarButtonItemRef> items) { setItems_animated(std::move(items), false); }
    void setItems_animated(std::vector<UIBarButtonItemRef> items, bool animated);
    // The view showing an item, or nullptr (spaces have none).
    UIView* viewForItem(const UIBarButtonItem* item) const;

    void setBackgroundImage_forToolbarPosition_barMetrics(UIImageRef image, UIToolbarPosition position, UIBarMetrics metrics);
    UIImageRef backgroundImageForToolbarPosition_barMetrics(UIToolbarPosition position, UIBarMetrics metrics) const;
    void setShadowImage_forToolbarPosition(UIImageRef image, UIToolbarPosition position);
    UIImageRef shadowImageForToolbarPosition(UIToolbarPosition position) const;
    // Bottom unless set.
    using UIBarView::barPosition;
    using UIBarView::setBarPosition;

    static UIToolbarAppearance& appearance();

    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

private:
    void rebuild();

    std::vector<UIBarButtonItemRef> items_;
    std::vector<std::pair<UIBarButtonItemRef, UIViewRef>> views_;
    std::map<UIToolbarPosition, UIImageRef> shadows_;
    // The proxy records background images through the setter all bars share.
    friend class UIBarAppearanceRecorder<UIToolbar>;
};
using UIToolbarRef = std::shared_ptr<UIToolbar>;

class UIToolbarAppearance : public UIBarAppearanceRecorder<UIToolbar> {
public:
    void setBackgroundImage_forToolbarPosition_barMetrics(UIImageRef image, UIToolbarPosition position, UIBarMetrics metrics) {
        recordBackgroundImage(std::move(image), position, metrics);
    }
};
