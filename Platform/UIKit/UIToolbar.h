#pragma once

#include <map>
#include <memory>
#include <vector>

#include "UIKit/UIAppearance.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIView.h"

class UIToolbarAppearance;

// A bar of bar button items, laid out left to right: 12 points from each edge, 8 points apart,
// flexible spaces sharing what is left and fixed spaces taking their width. Its only subviews are the
// item views (a subclass may add its own). It draws its background (the image for its position and
// metrics, else the bar tint colour, else white or black by style, slightly see-through while
// translucent) and a hairline on its top edge (its bottom edge at the top of a screen). 44 points high.
class UIToolbar : public UIView {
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

    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle style);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);
    const UIColorRef& barTintColor() const { return barTintColor_; }
    void setBarTintColor(UIColorRef color);
    void setBackgroundImage_forToolbarPosition_barMetrics(UIImageRef image, UIToolbarPosition position, UIBarMetrics metrics);
    UIImageRef backgroundImageForToolbarPosition_barMetrics(UIToolbarPosition position, UIBarMetrics metrics) const;
    void setShadowImage_forToolbarPosition(UIImageRef image, UIToolbarPosition position);
    UIImageRef shadowImageForToolbarPosition(UIToolbarPosition position) const;
    // Bottom unless set.
    UIBarPosition barPosition() const { return position_; }
    void setBarPosition(UIBarPosition position);

    static UIToolbarAppearance& appearance();

    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

private:
    void rebuild();

    std::vector<UIBarButtonItemRef> items_;
    std::vector<std::pair<UIBarButtonItemRef, UIViewRef>> views_;
    UIBarStyle barStyle_ = UIBarStyleDefault;
    bool translucent_ = true;
    UIColorRef barTintColor_;
    std::map<std::pair<UIToolbarPosition, UIBarMetrics>, UIImageRef> backgrounds_;
    std::map<UIToolbarPosition, UIImageRef> shadows_;
    UIBarPosition position_ = UIBarPositionBottom;
};
using UIToolbarRef = std::shared_ptr<UIToolbar>;

class UIToolbarAppearance : public UIAppearanceRecorder<UIToolbar> {
public:
    void setBarStyle(UIBarStyle s) { record("barStyle", [s](UIToolbar& b) { b.setBarStyle(s); }); }
    void setTranslucent(bool t) { record("translucent", [t](UIToolbar& b) { b.setTranslucent(t); }); }
    void setBarTintColor(UIColorRef c) { record("barTintColor", [c](UIToolbar& b) { b.setBarTintColor(c); }); }
    void setTintColor(UIColorRef c) { record("tintColor", [c](UIToolbar& b) { b.setTintColor(c); }); }
    void setBackgroundImage_forToolbarPosition_barMetrics(UIImageRef image, UIToolbarPosition position, UIBarMetrics metrics) {
        record("backgroundImage:" + std::to_string(position) + ":" + std::to_string(metrics),
               [image, position, metrics](UIToolbar& b) {
                   b.setBackgroundImage_forToolbarPosition_barMetrics(image, position, metrics);
               });
    }
};
